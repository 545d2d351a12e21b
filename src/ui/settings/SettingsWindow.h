#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QTabBar;

namespace kovra {

class ClipboardNotesSettingsTab;
class GeneralSettingsTab;
class LoginItem;
class NotchSettingsTab;
class PhoneLink;
class PhoneSettingsTab;
class Settings;
class VisualEffectView;

// The "Kovra Monitor Settings" window: four tabs over the translucent backdrop. It is made once and kept;
// opened again it shows the tab it was left on.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{480, 560};

    struct Services {
        LoginItem* loginItem = nullptr;  // required
        QString notesPath;
        QString home;
        std::function<void(const QString& path)> reveal;
        std::function<QDateTime()> now = QDateTime::currentDateTime;
    };

    SettingsWindow(Settings& settings, PhoneLink& link, Services services, QWidget* parent = nullptr);

    // The tab buttons, centred over the pages.
    QTabBar* tabBar() const { return m_tabBar; }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    GeneralSettingsTab* generalTab() const { return m_general; }
    NotchSettingsTab* notchTab() const { return m_notch; }
    ClipboardNotesSettingsTab* clipboardNotesTab() const { return m_clipboardNotes; }
    PhoneSettingsTab* phoneTab() const { return m_phone; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VisualEffectView* m_backdrop = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    GeneralSettingsTab* m_general = nullptr;
    NotchSettingsTab* m_notch = nullptr;
    ClipboardNotesSettingsTab* m_clipboardNotes = nullptr;
    PhoneSettingsTab* m_phone = nullptr;
};

}  // namespace kovra
