#include "ui/tabs/NotesView.h"

#include "model/Monitor.h"
#include "system/NoteRefiner.h"
#include "ui/looks/Card.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/ProgressSpinner.h"
#include "ui/looks/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kovra {

namespace {

const QString kPlaceholder = QStringLiteral("Quick note…");
const QString kRefine = QStringLiteral("Refine with AI");
const QString kInCloud = QStringLiteral("Synced via iCloud Drive › Quorvel");
const QString kOnThisMac = QStringLiteral("Saved on this Mac");

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The editor's text as the note stores it: a new paragraph (Return) and a line separator (Shift+Return)
// are both a line feed. The raw text, unlike toPlainText, keeps no-break spaces as typed.
QString noteText(QString raw)
{
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

// Lines start where the placeholder does.
class NoteEditor : public QPlainTextEdit {
public:
    NoteEditor() { setViewportMargins(int(NotesView::kPlaceholderInset), 0, 0, 0); }
};

}  // namespace

NotesView::NotesView(Monitor& monitor, QWidget* parent) : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("notesTab"));
    setAccessibleName(QStringLiteral("Notes"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_editor = new NoteEditor;
    m_editor->setObjectName(QStringLiteral("noteEditor"));
    m_editor->setAccessibleName(kPlaceholder);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(theme::systemFont(kEditorFontPixels));
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->document()->setDocumentMargin(0);
    // The card shows through the editor.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    editorPalette.setColor(QPalette::Text, Qt::white);
    editorPalette.setColor(QPalette::Highlight, theme::white(0.3));
    editorPalette.setColor(QPalette::HighlightedText, Qt::white);
    m_editor->setPalette(editorPalette);
    // The desktop style's scroll bar is a light one; on the dark card it is a slim translucent white
    // handle over a clear track.
    m_editor->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; margin: 1px;"
        " min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_editor->installEventFilter(this);

    m_placeholder = new QLabel(kPlaceholder, m_editor);
    m_placeholder->setObjectName(QStringLiteral("notePlaceholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setFont(m_editor->font());
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(m_placeholder, theme::tertiaryText());
    m_placeholder->adjustSize();
    m_placeholder->move(int(kPlaceholderInset), 0);

    m_editorCard = card(m_editor, kEditorCardPadding);
    m_editorCard->setParent(this);

    m_status = new ElidedLabel;
    m_status->setObjectName(QStringLiteral("noteStatus"));
    m_status->setFont(theme::systemFont(kStatusFontPixels));
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_undo = new PillButton(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"));
    m_undo->setObjectName(QStringLiteral("undoRefine"));
    m_copy = new PillButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
    m_copy->setObjectName(QStringLiteral("copyNote"));
    m_refine = new PillButton(kRefine, QStringLiteral("sparkles"));
    m_refine->setObjectName(QStringLiteral("refineNote"));
    m_refine->setAccessibleName(kRefine);
    m_spinner = new ProgressSpinner(m_refine);
    m_spinner->hide();
    m_refine->installEventFilter(this);
    for (QWidget* widget : {static_cast<QWidget*>(m_status), static_cast<QWidget*>(m_undo),
                            static_cast<QWidget*>(m_copy), static_cast<QWidget*>(m_refine)})
        setTextColor(widget, Qt::white);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(kStatusSpacing));
    row->addWidget(m_status, 1);
    row->addWidget(m_undo);
    row->addWidget(m_copy);
    row->addWidget(m_refine);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(kSpacing));
    stack->addWidget(m_editorCard, 1);
    stack->addLayout(row);

    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QString> before = m_monitor.noteBeforeRefine()) {
            m_monitor.setNote(*before);
            m_monitor.setNoteBeforeRefine(std::nullopt);
        }
    });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_monitor.copyNote(); });
    connect(m_refine, &QAbstractButton::clicked, this, &NotesView::refine);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &NotesView::takeEditorText);
    connect(&m_monitor, &Monitor::noteChanged, this, &NotesView::showNote);
    connect(&m_monitor, &Monitor::noteBeforeRefineChanged, this, &NotesView::updateButtons);
    connect(&m_monitor, &Monitor::refiningChanged, this, &NotesView::updateButtons);

    showNote();
    updateStatus();
}

NotesView::~NotesView()
{
    m_editor->removeEventFilter(this);
    m_refine->removeEventFilter(this);
    // Going away with the keyboard (the tab was switched by a button that takes no focus) lets the notch
    // close again; later, so the model does not change under whoever is deleting this view.
    if (m_focused) {
        Monitor* monitor = &m_monitor;
        QMetaObject::invokeMethod(monitor, [monitor] { monitor->setPinned(false); }, Qt::QueuedConnection);
    }
}

QString NotesView::storageText(const QString& notesFile)
{
    return notesFile.contains(QLatin1String("CloudDocs")) ? kInCloud : kOnThisMac;
}

void NotesView::showNote()
{
    const QString note = m_monitor.note();
    const QString shown = noteText(m_editor->document()->toRawText());
    if (shown != note) {
        // Another writer (a reload, Undo, a refine): show its text with the caret at the end.
        m_editor->setPlainText(note);
        m_editor->moveCursor(QTextCursor::End);
    }
    // Only an exactly empty note shows the placeholder: spaces are text.
    m_placeholder->setVisible(note.isEmpty());
    updateButtons();
}

void NotesView::takeEditorText()
{
    const QString text = noteText(m_editor->document()->toRawText());
    if (text != m_monitor.note())
        m_monitor.setNote(text);
}

void NotesView::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    updateStatus();
}

void NotesView::updateStatus()
{
    m_status->setText(m_error.value_or(storageText(m_monitor.notesFile())));
    setTextColor(m_status, m_error ? QColor(Qt::white) : theme::secondaryText());
}

void NotesView::updateButtons()
{
    m_undo->setVisible(m_monitor.noteBeforeRefine().has_value());
    const bool refining = m_monitor.refining();
    m_refine->setEnabled(!refining && !m_monitor.note().trimmed().isEmpty());
    m_refine->setText(refining ? QString() : kRefine);
    m_refine->setSymbol(refining ? QString() : QStringLiteral("sparkles"));
    // The capsule keeps room for the spinner while its label is away.
    const QSize spinnerRoom = QSize(ProgressSpinner::kDiameter, ProgressSpinner::kDiameter)
                              + QSize(2 * int(PillButton::kHorizontalPadding), 2 * int(PillButton::kVerticalPadding));
    m_refine->setMinimumSize(refining ? spinnerRoom : QSize(0, 0));
    m_spinner->setVisible(refining);
    placeSpinner();
}

void NotesView::placeSpinner()
{
    m_spinner->move((m_refine->width() - ProgressSpinner::kDiameter) / 2,
                    (m_refine->height() - ProgressSpinner::kDiameter) / 2);
}

void NotesView::refine()
{
    if (m_monitor.refining())
        return;
    setError(std::nullopt);
    m_monitor.setRefining(true);
    const QString input = m_monitor.note();
    Monitor* monitor = &m_monitor;
    const QPointer<NotesView> view(this);
    // The model outlives any view: the result lands there even if the tab was left meanwhile.
    NoteRefiner::refine(input, m_monitor.noteRefinerOptions(), monitor, [monitor, view](NoteRefiner::Outcome outcome) {
        if (outcome.ok()) {
            if (!outcome.text.isEmpty()) {
                // What the note holds now, words typed during the refine included, is what Undo brings back.
                monitor->setNoteBeforeRefine(monitor->note());
                monitor->setNote(outcome.text);
            }
        } else if (view) {
            view->setError(outcome.error->errorDescription());
        }
        monitor->setRefining(false);
    });
}

bool NotesView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The editor's own context menu borrows the keyboard for a moment; that is no change of focus.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            setFocused(event->type() == QEvent::FocusIn);
    }
    if (watched == m_refine && event->type() == QEvent::Resize)
        placeSpinner();
    return QWidget::eventFilter(watched, event);
}

void NotesView::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_monitor.setPinned(focused);
}

}  // namespace kovra
