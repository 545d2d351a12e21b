/*
 * Shows and controls the phone link by passing user actions to the link and the settings, and by
 * redrawing from their change signals. Each sync method copies one piece of state into its widget,
 * and syncEnabled decides which rows are shown. The constructor builds the rows, runs every sync
 * and only then connects signals, so opening the section does not start or restart the link. The
 * link and settings are held by reference and have to outlive the section.
 */
#include "ui/settings/PhoneLinkSection.h"

#include "core/RelativeTime.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "ui/settings/QrCodeView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>

namespace kovra {

namespace {

// A relay secret is a short token; a file far larger is not one and is not read into memory.
constexpr qint64 kMaxSecretSize = 64 * 1024;

// Gives the file's text, or an empty string when it cannot be opened, is too large or is not valid
// UTF-8, so callers cannot tell these cases from an empty file.
QString readSecret(const QString& path)
{
    QFile file(path);
    // A file of exactly 65536 bytes is still accepted. The same limit on the read below bounds
    // memory even if the file grows after this check.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSecretSize)
        return {};
    const QByteArray bytes = file.read(kMaxSecretSize);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The error flag is meaningful only after the decoding above has run.
    return decoder.hasError() ? QString() : text;
}

}  // namespace

QString PhoneLinkSection::pairedText(const std::optional<QDateTime>& lastSeen, const QDateTime& now)
{
    // No time at all means the phone has not been heard from, so there is nothing to count from.
    if (!lastSeen)
        return QStringLiteral("Not seen yet");
    return QStringLiteral("Connected, last seen ") + relativeTimeText(*lastSeen, now);
}

QString PhoneLinkSection::buildText(const QString& version)
{
    return QStringLiteral("Kovra Monitor build ") + (version.isEmpty() ? QStringLiteral("?") : version);
}

PhoneLinkSection::PhoneLinkSection(PhoneLink& link, Settings& settings, std::function<QDateTime()> now, QWidget* parent)
    : FormSection(header, parent)
    , m_link(link)
    , m_settings(settings)
    , m_now(std::move(now))
    , m_secret(readSecret(link.secretPath()))
{
    m_enabled = new QCheckBox(QStringLiteral("Allow my paired phone to connect"), this);
    addRow(m_enabled);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row itself is collected, not just the value, so its label disappears with it when the
    // link is off.
    m_whileOn << addLabelledRow(QStringLiteral("Status"), m_status);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(link.defaultName());
    m_name->setMinimumWidth(200);
    m_whileOn << addLabelledRow(QStringLiteral("Name shown on the phone"), m_name);

    m_paired = new QLabel(this);
    m_paired->setTextFormat(Qt::PlainText);
    m_whileOn << addLabelledRow(QStringLiteral("Paired phone"), m_paired);

    m_qr = new QrCodeView(this);
    // This row is also kept by itself because it has a second condition: there has to be an image
    // to show.
    m_qrRow = addRow(m_qr);
    m_qrRow->layout()->setAlignment(m_qr, Qt::AlignHCenter);
    m_whileOn << m_qrRow;

    auto* buttons = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_copy = new QPushButton(QStringLiteral("Copy pairing link"), buttons);
    m_newKey = new QPushButton(QStringLiteral("New key (unpair all)"), buttons);
    m_copy->setAutoDefault(false);
    m_newKey->setAutoDefault(false);
    // Destructive: drawn in red, as such buttons are.
    QPalette danger = m_newKey->palette();
    danger.setColor(QPalette::ButtonText, QColor(0xff, 0x6b, 0x6b));
    m_newKey->setPalette(danger);
    buttonLayout->addWidget(m_copy);
    buttonLayout->addWidget(m_newKey);
    buttonLayout->addStretch(1);
    m_whileOn << addRow(buttons);

    m_build = caption(buildText(QCoreApplication::applicationVersion()), this);
    // The build and explanation captions stay out of m_whileOn, so they remain visible when the
    // link is off.
    addRow(m_build);
    addRow(caption(about, this));

    m_enabled->setChecked(m_settings.boolValue(SettingsKey::phoneLink));
    syncName();
    syncStatus();
    syncPaired();
    syncQr();
    syncEnabled();

    // The first value is the stored one and starts nothing; each change after it applies the link once.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        // The notch model may follow the setting by itself; apply only when nothing did, so it happens once.
        const qint64 before = m_link.generation();
        m_settings.setValue(SettingsKey::phoneLink, on);
        // If the generation was 7 before the write and is still 7, nobody has applied the change
        // and it is done here. If it has moved to 8, applying again would be a second run.
        if (m_link.generation() == before)
            m_link.apply(m_settings.boolValue(SettingsKey::phoneLink));
    });
    // textEdited fires for typing but not for setText, so syncName can fill the field without
    // writing the setting again.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_settings.setValue(SettingsKey::phoneName, text); });
    // The advertisement carries the new name only after Return restarts the link.
    connect(m_name, &QLineEdit::returnPressed, this,
            [this] { m_link.apply(m_settings.boolValue(SettingsKey::phoneLink)); });
    connect(m_copy, &QPushButton::clicked, this, [this] { m_link.copyPairingLink(); });
    connect(m_newKey, &QPushButton::clicked, this, [this] { m_link.resetKey(); });

    connect(&m_link, &PhoneLink::statusChanged, this, &PhoneLinkSection::syncStatus);
    connect(&m_link, &PhoneLink::phoneLastSeenChanged, this, &PhoneLinkSection::syncPaired);
    connect(&m_link, &PhoneLink::pairingLinkChanged, this, &PhoneLinkSection::syncQr);
    // The settings can also change elsewhere, for example in another window showing this section.
    // The blocker keeps such a change from being treated as a click and applied from here as well.
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::phoneLink) {
            const QSignalBlocker blocker(m_enabled);
            m_enabled->setChecked(m_settings.boolValue(SettingsKey::phoneLink));
            syncEnabled();
        } else if (key == SettingsKey::phoneName) {
            syncName();
        }
    });
}

void PhoneLinkSection::showEvent(QShowEvent* event)
{
    // The wording counts from the moment it is shown.
    syncPaired();
    FormSection::showEvent(event);
}

void PhoneLinkSection::syncEnabled()
{
    const bool on = m_settings.boolValue(SettingsKey::phoneLink);
    // Every row needs the link on, and the QR row also needs an image, so no blank space shows
    // while there is no code.
    for (QWidget* row : m_whileOn)
        row->setVisible(on && (row != m_qrRow || !m_qr->image().isNull()));
}

void PhoneLinkSection::syncName()
{
    const QString stored = m_settings.stringValue(SettingsKey::phoneName);
    // When the change came from typing here the text already matches. Setting it again would move
    // the cursor to the end in the middle of an edit.
    if (m_name->text() != stored)
        m_name->setText(stored);
}

void PhoneLinkSection::syncStatus()
{
    m_status->setText(m_link.status());
}

void PhoneLinkSection::syncPaired()
{
    m_paired->setText(pairedText(m_link.phoneLastSeen(), m_now()));
}

void PhoneLinkSection::syncQr()
{
    m_qr->setImage(m_link.qrImage());
    // The image has to be set first, because whether the QR row is shown depends on it.
    syncEnabled();
}

}  // namespace kovra
