/*
 * Checks the phone link section against a real link object and settings store, both supplied by
 * the fixture. The link's generation number serves as a count of how often the link was applied,
 * so the tests can tell a mere display or stored value from a change that took effect. Several
 * sections may show one link, and each must follow it whoever made the change. Other tests cover
 * the name field, the paired phone's text and the relay secret, which must not appear in any text.
 */
#include "core/SettingsKey.h"
#include "ui/settings/PhoneLinkSection.h"
#include "ui/settings/QrCodeView.h"

#include "PhoneLinkFixture.h"
#include "WaitFor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace kovra {
namespace {

class PhoneLinkSectionTest : public test::PhoneLinkFixture {
protected:
    QDateTime now = QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate);

    std::unique_ptr<PhoneLinkSection> makeSection()
    {
        // The section gets its time from a function that reads the fixture's fixed time at each
        // call, and it refers to the link and store without owning them.
        auto section = std::make_unique<PhoneLinkSection>(*link, store, [this] { return now; });
        section->resize(440, 600);
        section->show();
        return section;
    }
    static void key(QWidget* widget, int key, const QString& text = {})
    {
        // The key code serves shortcuts such as Return and Backspace, while the text is what a
        // line edit inserts. Both parts are needed to type a letter.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(widget, &release);
    }
    static void type(QWidget* widget, const QString& text)
    {
        // Works for the letters A to Z only, since the key is counted from A: "e" becomes E, four
        // after A, so Key_E. The text keeps the case as typed.
        for (QChar c : text)
            key(widget, Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
    }
    // Asks whether the widget would be seen if its window were, so the answer depends on the
    // section's own hiding and not on the window's state.
    static bool isShown(QWidget* widget) { return widget->isVisibleTo(widget->window()); }
};

TEST_F(PhoneLinkSectionTest, OffShowsOnlyTheToggleAndTheCaptions)
{
    auto section = makeSection();
    EXPECT_EQ(section->headerLabel()->text(), "Phone link (KovraLink)");
    EXPECT_EQ(section->enabledToggle()->text(), "Allow my paired phone to connect");
    EXPECT_FALSE(section->enabledToggle()->isChecked());
    for (QWidget* hidden : std::initializer_list<QWidget*>{section->statusLabel(), section->nameField(),
                                                           section->pairedLabel(), section->qrCode(),
                                                           section->copyButton(), section->newKeyButton()})
        EXPECT_FALSE(isShown(hidden)) << hidden->metaObject()->className();
    EXPECT_TRUE(isShown(section->buildCaption()));
}

TEST_F(PhoneLinkSectionTest, TheStoredValueStartsNothingAndEachChangeAppliesOnce)
{
    store.setValue(SettingsKey::phoneLink, true);
    // Stored directly, with the link still untouched. The generation is noted before the section
    // is made, so an apply done by its constructor would show.
    const qint64 before = link->generation();
    auto section = makeSection();
    EXPECT_TRUE(section->enabledToggle()->isChecked());
    EXPECT_EQ(link->generation(), before);
    // The toggle shows the stored wish and the status shows what the link really does, so the two
    // may differ until the link is applied.
    EXPECT_EQ(section->statusLabel()->text(), "Off");

    // The toggle starts checked, so the first click turns the link off and the second turns it on.
    // Each adds one to the generation.
    section->enabledToggle()->click();
    EXPECT_EQ(link->generation(), before + 1);
    EXPECT_FALSE(store.boolValue(SettingsKey::phoneLink));
    section->enabledToggle()->click();
    EXPECT_EQ(link->generation(), before + 2);
    EXPECT_TRUE(store.boolValue(SettingsKey::phoneLink));
    // Only the start is compared, as the port number is not fixed in this test.
    EXPECT_TRUE(section->statusLabel()->text().startsWith("Listening on port ")) << section->statusLabel()->text().toStdString();
    EXPECT_TRUE(isShown(section->qrCode()));
    EXPECT_FALSE(section->qrCode()->image().isNull());
    EXPECT_EQ(section->qrCode()->size(), QSize(180, 180));
    EXPECT_EQ(section->qrCode()->accessibleName(), "Pairing QR code");
}

TEST_F(PhoneLinkSectionTest, TwoSectionsShowTheSameLinkLive)
{
    auto first = makeSection();
    auto second = makeSection();
    const qint64 before = link->generation();
    first->enabledToggle()->click();
    // One apply for one change, however many sections show it.
    EXPECT_EQ(link->generation(), before + 1);
    // The second section was never clicked; it learns of the change from the store and link it
    // shares with the first.
    EXPECT_TRUE(second->enabledToggle()->isChecked());
    EXPECT_EQ(second->statusLabel()->text(), first->statusLabel()->text());
    EXPECT_TRUE(isShown(second->qrCode()));

    // A copy of the picture before the new key. The code carries the pairing data, so a new key
    // has to give another picture in both sections.
    const QImage oldCode = second->qrCode()->image();
    first->newKeyButton()->click();
    EXPECT_NE(second->qrCode()->image(), oldCode);
    EXPECT_EQ(second->qrCode()->image(), link->qrImage());

    first->copyButton()->click();
    // What is copied is the link's current pairing text, made after the new key.
    EXPECT_EQ(pasteboard->text(), std::optional<QString>(link->pairingLink()));

    second->enabledToggle()->click();
    EXPECT_FALSE(isShown(first->qrCode()));
    EXPECT_EQ(first->statusLabel()->text(), "Off");
}

TEST_F(PhoneLinkSectionTest, TheNameIsStoredAsTypedAndAppliedOnReturnOnly)
{
    store.setValue(SettingsKey::phoneLink, true);
    // Turned on before the section is made and before the generation is noted, so this apply is
    // not counted below.
    link->apply(true);
    auto section = makeSection();
    EXPECT_EQ(section->nameField()->placeholderText(), link->defaultName());
    const qint64 before = link->generation();
    // Each letter is saved as it is typed, but applying is left to Return, so the link is not
    // applied four times for a name of four letters.
    type(section->nameField(), "Desk");
    EXPECT_EQ(store.stringValue(SettingsKey::phoneName), "Desk");
    EXPECT_EQ(link->generation(), before);
    key(section->nameField(), Qt::Key_Return);
    EXPECT_EQ(link->generation(), before + 1);
    EXPECT_EQ(link->displayName(), "Desk");

    // An empty name applies too; the default name is used.
    for (int i = 0; i < 4; ++i)
        key(section->nameField(), Qt::Key_Backspace);
    // "Desk" has four letters, so four Backspaces leave the field empty. The empty text is stored
    // as it is, and the default name is not written in its place.
    EXPECT_EQ(store.stringValue(SettingsKey::phoneName), "");
    key(section->nameField(), Qt::Key_Return);
    EXPECT_EQ(link->generation(), before + 2);
    EXPECT_EQ(link->displayName(), link->defaultName());
}

TEST_F(PhoneLinkSectionTest, PairedPhoneRowAndBuildCaption)
{
    // The text depends only on the two times passed in, so 120 seconds before now gives 2 minutes
    // on any clock.
    EXPECT_EQ(PhoneLinkSection::pairedText(std::nullopt, now), "Not seen yet");
    EXPECT_EQ(PhoneLinkSection::pairedText(now.addSecs(-120), now), "Connected, last seen 2 minutes ago");
    EXPECT_EQ(PhoneLinkSection::pairedText(now.addDays(-1), now), "Connected, last seen yesterday");
    // With no version at hand the caption shows a question mark instead of ending in a blank.
    EXPECT_EQ(PhoneLinkSection::buildText(""), "Kovra Monitor build ?");
    EXPECT_EQ(PhoneLinkSection::buildText("0.1.0"), "Kovra Monitor build 0.1.0");

    store.setValue(SettingsKey::phoneLink, true);
    turnOn();
    auto section = makeSection();
    EXPECT_EQ(section->pairedLabel()->text(), "Not seen yet");
    // The phone is answered: the row follows at once.
    ASSERT_TRUE(send({{"type", "files"}}).has_value());
    EXPECT_TRUE(section->pairedLabel()->text().startsWith("Connected, last seen ")) << section->pairedLabel()->text().toStdString();
    // Off and on again: not seen until the phone is answered again.
    link->apply(true);
    EXPECT_EQ(section->pairedLabel()->text(), "Not seen yet");
}

TEST_F(PhoneLinkSectionTest, TheRelaySecretIsReadButNeverShown)
{
    // The folder has to exist before the file can be written into it, and the file has to be there
    // before the section is made.
    ASSERT_TRUE(QDir().mkpath(keyFolder()));
    ASSERT_TRUE(test::writeFile(link->secretPath(), "s3cr3t-relay-token"));
    auto section = makeSection();
    EXPECT_TRUE(section->hasRelaySecret());
    // Goes through all labels and line edits below the section, so one added later is covered as
    // well.
    for (QLabel* label : section->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("s3cr3t")) << label->text().toStdString();
    for (QLineEdit* field : section->findChildren<QLineEdit*>())
        EXPECT_FALSE(field->text().contains("s3cr3t"));

    // Not UTF-8: read as empty, silently.
    ASSERT_TRUE(test::writeFile(link->secretPath(), QByteArray("\xff\xfe\xfd", 3)));
    // A new section is made here so that the file is read again.
    EXPECT_FALSE(makeSection()->hasRelaySecret());
}

}  // namespace
}  // namespace kovra
