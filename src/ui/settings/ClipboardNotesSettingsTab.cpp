/*
 * Builds a settings page with two sections. The first hands the settings and the clipboard size
 * key to a stepper, so this page connects nothing for it. The second shows the notes path and a
 * button that passes that path to the caller's callback.
 */
#include "ui/settings/ClipboardNotesSettingsTab.h"

#include "core/HomePath.h"
#include "core/SettingsKey.h"
#include "ui/settings/Stepper.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace kovra {

ClipboardNotesSettingsTab::ClipboardNotesSettingsTab(Settings& settings, Place place, QWidget* parent)
    : FormPage(parent)
    , m_place(std::move(place))
{
    // The argument was moved into m_place by the initializer list, so the body has to read the
    // path and home from the member.
    auto* clipboard = new FormSection(QStringLiteral("Clipboard"), this);
    m_size = new Stepper(settings, SettingsKey::clipboardSize, QStringLiteral("Keep the last "), QStringLiteral(" items"),
                         5, 100, 5, clipboard);
    clipboard->addRow(m_size);
    clipboard->addRow(FormSection::caption(
        QStringLiteral("Keeps copied text and images (screenshots, Copy Image). Passwords from password managers are "
                       "never saved. History is cleared when the app quits.")));
    addSection(clipboard);

    // The label gets the path shortened for display, while the button's callback gets the full
    // path from m_place.
    auto* notes = new FormSection(QStringLiteral("Notes"), this);
    // A path is shown as it is, never read as markup.
    m_savedTo = new QLabel(abbreviatingHome(m_place.notesPath, m_place.home), notes);
    m_savedTo->setTextFormat(Qt::PlainText);
    m_savedTo->setWordWrap(true);
    m_savedTo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_savedTo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_savedTo->setMaximumWidth(300);
    notes->addLabelledRow(QStringLiteral("Saved to"), m_savedTo);
    m_reveal = new QPushButton(QStringLiteral("Show in Finder"), notes);
    m_reveal->setAutoDefault(false);
    // The callback may be left empty, and calling an empty std::function throws, so a click then
    // does nothing.
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_place.reveal)
            m_place.reveal(m_place.notesPath);
    });
    // The returned row is needed to reach its layout. Aligning the button left keeps its natural
    // width.
    auto* revealRow = notes->addRow(m_reveal);
    revealRow->layout()->setAlignment(m_reveal, Qt::AlignLeft);
    notes->addRow(FormSection::caption(
        QStringLiteral("Refine with AI runs the Claude Code CLI on this Mac with your existing login.")));
    addSection(notes);
}

}  // namespace kovra
