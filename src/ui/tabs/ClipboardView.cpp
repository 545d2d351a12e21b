/*
 * Builds the tab's widgets once and then mirrors the Monitor in them. The buttons write only to
 * the model; its two change signals call sync, which sets the texts, symbols and visibility and
 * gives the list its rows. The view keeps no count or expanded flag of its own, so a change made
 * elsewhere shows up in the same way as a click here.
 */
#include "ui/tabs/ClipboardView.h"

#include "model/Monitor.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/ClipList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kovra {
namespace {

const QString kEmptyHint = QStringLiteral("Copied text and images show up here");

}  // namespace

ClipboardView::ClipboardView(Monitor& monitor, QWidget* parent) : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("clipboardTab"));
    setAccessibleName(QStringLiteral("Clipboard"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("clipboardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme::systemFont(10, QFont::Medium));
    // This palette is used twice: for the title and, further down, for the empty hint.
    QPalette secondary = m_title->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_title->setPalette(secondary);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_expand = new PillButton(QStringLiteral("Show all"), QStringLiteral("chevron.down"), this);
    m_expand->setObjectName(QStringLiteral("expandClips"));
    header->addWidget(m_expand);
    m_clear = new PillButton(QStringLiteral("Clear"), QStringLiteral("trash"), this);
    m_clear->setObjectName(QStringLiteral("clearClips"));
    header->addWidget(m_clear);
    column->addLayout(header);

    m_list = new ClipList(m_monitor, this);
    // The list and the hint both have stretch 1, but sync shows only one of them at a time, and a
    // hidden widget takes no room in the layout. The visible one therefore gets all the space
    // under the header.
    column->addWidget(m_list, 1);
    m_empty = new SymbolLabel(QStringLiteral("doc.on.clipboard"), kEmptyHint, font(), this);
    m_empty->setObjectName(QStringLiteral("clipboardEmpty"));
    m_empty->setPalette(secondary);
    column->addWidget(m_empty, 1, Qt::AlignCenter);

    connect(m_expand, &QAbstractButton::clicked, this,
            [this] { m_monitor.setClipsExpanded(!m_monitor.clipsExpanded()); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_monitor.setClips({});
        // Folds the history as well; otherwise the next few entries would arrive in an expanded
        // history while the button to fold it is hidden.
        m_monitor.setClipsExpanded(false);
    });
    connect(&m_monitor, &Monitor::clipsChanged, this, &ClipboardView::sync);
    connect(&m_monitor, &Monitor::clipsExpandedChanged, this, &ClipboardView::sync);
    // The signals report only later changes, so the present state is read once here, after all the
    // widgets sync touches have been made.
    sync();
}

void ClipboardView::sync()
{
    const QList<ClipItem>& clips = m_monitor.clips();
    const qsizetype count = clips.size();
    m_title->setText(count > 0 ? QStringLiteral("%1 copied").arg(count) : QStringLiteral("Clipboard"));
    m_title->setAccessibleName(m_title->text());
    const bool expanded = m_monitor.clipsExpanded();
    // With 3 entries the folded list already shows everything; the fourth is the first one hidden.
    // kExpandableFrom must therefore stay one above kFoldedRows.
    m_expand->setVisible(count >= kExpandableFrom);
    m_expand->setText(expanded ? QStringLiteral("Show less") : QStringLiteral("Show all"));
    m_expand->setAccessibleName(m_expand->text());
    m_expand->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    m_clear->setVisible(count > 0);
    m_list->setVisible(count > 0);
    m_empty->setVisible(count == 0);
    // QList::first must not be asked for more than the list holds, hence the minimum: 2 entries
    // give first(2), 10 give first(3).
    m_list->setClips(expanded ? clips : clips.first(std::min(count, kFoldedRows)));
}

}  // namespace kovra
