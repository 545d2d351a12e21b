/*
 * Checks the settings window and the pairing window as whole windows. The fixture builds one store
 * and one phone link that both windows share, with all files kept in a temporary folder. The tests
 * look at the order of the tabs, the fixed size and title bar buttons, and whether the chosen tab
 * outlives closing. The last test walks through the controls of both windows to make sure that
 * they can be named by a screen reader and reached by the Tab key.
 */
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "ui/settings/ClipboardNotesSettingsTab.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/PairingWindow.h"
#include "ui/settings/PhoneLinkSection.h"
#include "ui/settings/SettingsWindow.h"

#include "FakeLoginItem.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    test::FakeLoginItem loginItem;
    // Declared last and so destroyed first, while the store that its options point to still
    // exists.
    std::unique_ptr<PhoneLink> link;

    void SetUp() override
    {
        SettingsKey::registerDefaults(store);
        PhoneLink::Options options;
        // By the usual socket convention, port 0 lets the system pick a free port, so tests
        // running side by side do not fight over one.
        options.port = 0;
        options.keyFolder = dir.filePath("support");
        options.inboxFolder = dir.filePath("inbox");
        options.settings = &store;
        link = std::make_unique<PhoneLink>(options);
    }

    SettingsWindow::Services services()
    {
        SettingsWindow::Services services;
        services.loginItem = &loginItem;
        services.notesPath = dir.filePath("Notes.md");
        // The temporary folder stands in for the home folder. The notes file lies directly in it,
        // which is why its path is later shown as ~/Notes.md.
        services.home = dir.path();
        return services;
    }
};

TEST_F(SettingsWindowTest, FourTabsInOrderStartingOnGeneral)
{
    SettingsWindow window(store, *link, services());
    EXPECT_EQ(window.windowTitle(), "Kovra Monitor Settings");
    QTabBar* tabs = window.tabBar();
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles{"General", "Notch", "Clipboard & Notes", "Phone link"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The accessible name is the title as written; the text only doubles "&" to keep it literal.
        EXPECT_EQ(tabs->tabText(i).replace("&&", "&"), titles.at(i));
        EXPECT_FALSE(tabs->tabIcon(i).isNull());
    }
    EXPECT_EQ(window.currentIndex(), 0);
    // The cast makes both sides the same pointer type, so the page and the general tab can be
    // compared as one widget.
    EXPECT_EQ(window.page(0), static_cast<QWidget*>(window.generalTab()));
    EXPECT_EQ(window.clipboardNotesTab()->savedTo()->text(), "~/Notes.md");
}

TEST_F(SettingsWindowTest, FixedSizeTitledClosableWithoutMinimiseOrMaximise)
{
    SettingsWindow settings(store, *link, services());
    PairingWindow pairing(*link, store);
    struct Case {
        QWidget* window;
        QSize size;
        const char* title;
    };
    for (const Case& c : {Case{&settings, QSize(480, 560), "Kovra Monitor Settings"},
                          Case{&pairing, QSize(440, 460), "Pair phone"}}) {
        SCOPED_TRACE(c.title);
        c.window->show();
        EXPECT_EQ(c.window->windowTitle(), c.title);
        EXPECT_EQ(c.window->size(), c.size);
        // A window cannot be resized when its minimum and maximum are both equal to its size, so
        // all three are compared.
        EXPECT_EQ(c.window->minimumSize(), c.size);
        EXPECT_EQ(c.window->maximumSize(), c.size);
        const Qt::WindowFlags flags = c.window->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        // The hints are single bits, so each is tested on its own. The buttons that must be absent
        // are checked as well as those that must be there.
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        // Lightness runs from 0 to 255, so below 64 means that the background is in the darkest
        // quarter.
        EXPECT_LT(c.window->palette().color(QPalette::Window).lightness(), 64);
    }
}

TEST_F(SettingsWindowTest, ReopensOnTheTabLastShown)
{
    SettingsWindow window(store, *link, services());
    window.show();
    window.tabBar()->setCurrentIndex(2);
    EXPECT_TRUE(window.clipboardNotesTab()->isVisible());
    EXPECT_FALSE(window.generalTab()->isVisible());
    // Closing only hides this window, as it lives on the stack; the same object is shown again and
    // must still be on the third tab.
    window.close();
    window.show();
    EXPECT_EQ(window.currentIndex(), 2);
}

TEST_F(SettingsWindowTest, EveryControlHasANameAndIsReachedByTheKeyboard)
{
    SettingsWindow settingsWindow(store, *link, services());
    PairingWindow pairingWindow(*link, store);
    store.setValue(SettingsKey::phoneLink, true);
    // Setting the value alone does not start the link, so it is applied too. The controls for
    // pairing are hidden while the link is off, and this brings them out in both windows.
    link->apply(true);
    for (QWidget* window : {static_cast<QWidget*>(&settingsWindow), static_cast<QWidget*>(&pairingWindow)}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        QList<QWidget*> controls;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // A control is recognised by its Qt base class, so new buttons, sliders, spin boxes or
            // fields are found without being listed here.
            const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget)
                                   || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QLineEdit*>(widget)
                                   || qobject_cast<QTabBar*>(widget);
            // Parts of a control (a spin box's line edit, a tab bar's scroll arrows) and the scroll areas' own
            // bars are not controls of ours.
            const bool isPart = qobject_cast<QAbstractSpinBox*>(widget->parentWidget())
                                || qobject_cast<QTabBar*>(widget->parentWidget()) || qobject_cast<QScrollBar*>(widget);
            if (isControl && !isPart)
                controls << widget;
        }
        // Without this an empty list would let the loop below pass with nothing checked.
        ASSERT_FALSE(controls.isEmpty());
        // The keyboard's Tab order, all the way round.
        QSet<QWidget*> reached;
        // The focus chain is a ring that includes the window, so the walk ends on coming back to
        // it. The chain also holds widgets that take no focus or only a click, hence the check of
        // the policy.
        for (QWidget* next = window->nextInFocusChain(); next != window; next = next->nextInFocusChain())
            if (next->focusPolicy() & Qt::TabFocus)
                reached.insert(next);
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->metaObject()->className());
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            // The tab bar is excused from having a name of its own, as its tabs carry the titles,
            // but it still has to be reached by the keyboard.
            if (!qobject_cast<QTabBar*>(control)) {
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
            }
            EXPECT_TRUE(reached.contains(control));
        }
    }
    // Buttons are pressed by name, as assistive technology does.
    QPushButton* copy = pairingWindow.section()->copyButton();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(copy);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Copy pairing link");
    // Fatal if missing, because the interface is used through this pointer just below.
    ASSERT_NE(accessible->actionInterface(), nullptr);
    bool pressed = false;
    // Connected before the press, so that the click cannot be missed, however soon it comes.
    QObject::connect(copy, &QPushButton::clicked, [&] { pressed = true; });
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is animated: the click follows a moment later.
    EXPECT_TRUE(test::waitFor([&] { return pressed; }));
}

}  // namespace
}  // namespace kovra
