#pragma once

#include "ui/settings/FormSection.h"

#include <QDateTime>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovra {

class PhoneLink;
class QrCodeView;
class Settings;

// The phone link's controls, shown in the settings' Phone link tab and in the pairing window: the switch,
// the status, the name the phone sees, when the phone was last heard from, the pairing QR code, copying
// the link and making a new key. Everything shown comes from the coordinator and the settings, observed
// live; everything done is a call on the coordinator.
class PhoneLinkSection : public FormSection {
    Q_OBJECT
public:
    static inline const QString header = QStringLiteral("Phone link (KovraLink)");
    static inline const QString about = QStringLiteral(
        "Text and files (you accept each transfer; saved to Downloads/KovraLink), encrypted, same network or "
        "Tailscale. The QR code is the key: don't share or screenshot it. Your phone can read your latest copy "
        "whenever it asks.");

    // `now` gives the time the "last seen" wording counts from.
    PhoneLinkSection(PhoneLink& link, Settings& settings, std::function<QDateTime()> now = QDateTime::currentDateTime,
                     QWidget* parent = nullptr);

    // "Not seen yet", or "Connected, last seen " and how long ago.
    static QString pairedText(const std::optional<QDateTime>& lastSeen, const QDateTime& now);
    // "Kovra Monitor build " and the program's version, "?" when it has none.
    static QString buildText(const QString& version);

    QCheckBox* enabledToggle() const { return m_enabled; }
    QLabel* statusLabel() const { return m_status; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* pairedLabel() const { return m_paired; }
    QrCodeView* qrCode() const { return m_qr; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* newKeyButton() const { return m_newKey; }
    QLabel* buildCaption() const { return m_build; }
    // Whether the relay secret file held text when the section was made (its text is never shown).
    bool hasRelaySecret() const { return !m_secret.isEmpty(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncEnabled();
    void syncName();
    void syncStatus();
    void syncPaired();
    void syncQr();

    PhoneLink& m_link;
    Settings& m_settings;
    std::function<QDateTime()> m_now;
    QString m_secret;
    QCheckBox* m_enabled = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_paired = nullptr;
    QrCodeView* m_qr = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_newKey = nullptr;
    QLabel* m_build = nullptr;
    // Rows shown only while the link is switched on.
    QList<QWidget*> m_whileOn;
    QWidget* m_qrRow = nullptr;
};

}  // namespace kovra
