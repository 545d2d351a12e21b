/*
 * Builds the Home tab's row once, with all columns, dividers, spacers and the message in it, and
 * from then on only shows, hides and resizes them. sync reads the three settings afresh and sets
 * every widget's visibility from them, so it can run at any time and in any earlier state. The
 * constructor runs it once, and a change to one of the three keys runs it again. The note takes
 * its own path, from the monitor's signal to the tile, and a click on the tile goes back to the
 * monitor as a tab change.
 */
#include "ui/tabs/HomeView.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/HomeFocusColumn.h"
#include "ui/tabs/HomeNoteTile.h"
#include "ui/tabs/MusicColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kovra {

namespace {

const QString kAllOff = QStringLiteral("Every Home column is off. Turn one on in Settings.");

// A thin vertical line between two columns, as tall as the tab.
class ColumnDivider : public QWidget {
public:
    explicit ColumnDivider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("homeDivider"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), theme::white(0.15));
    }
};

// An empty widget instead of a layout stretch, because sync has to show and hide it.
QWidget* spacer(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return widget;
}

}  // namespace

HomeView::HomeView(Monitor& monitor, QWidget* parent) : QWidget(parent), m_monitor(monitor)
{
    setObjectName(QStringLiteral("homeTab"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Given this widget as parent, the layout is installed on it at once; the row's order is set
    // by the addWidget calls below, not by the order of creation.
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kSpacing);

    m_leading = spacer(this);
    m_music = new MusicColumn(m_monitor, this);
    m_music->setObjectName(QStringLiteral("homeMusicColumn"));
    // All the width the other columns leave.
    m_music->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dividerBeforeFocus = new ColumnDivider(this);
    m_focus = new HomeFocusColumn(m_monitor.pomodoro(), this);
    m_dividerBeforeNote = new ColumnDivider(this);
    m_note = new HomeNoteTile(this);
    m_allOff = new QLabel(kAllOff, this);
    m_allOff->setObjectName(QStringLiteral("homeAllOff"));
    m_allOff->setTextFormat(Qt::PlainText);
    m_allOff->setAlignment(Qt::AlignCenter);
    m_allOff->setWordWrap(true);
    m_allOff->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Starts from the label's own palette so that only the text colour changes.
    QPalette secondary = m_allOff->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_allOff->setPalette(secondary);
    m_trailing = spacer(this);

    m_row->addWidget(m_leading, 1);
    m_row->addWidget(m_music, 1, Qt::AlignVCenter);
    m_row->addWidget(m_dividerBeforeFocus);
    m_row->addWidget(m_focus, 0, Qt::AlignVCenter);
    m_row->addWidget(m_dividerBeforeNote);
    m_row->addWidget(m_note);
    m_row->addWidget(m_allOff, 1);
    m_row->addWidget(m_trailing, 1);

    connect(m_note, &QAbstractButton::clicked, this, [this] { m_monitor.setTab(NotchTab::notes); });
    connect(&m_monitor, &Monitor::noteChanged, this, [this] { m_note->setNote(m_monitor.note()); });
    // Settings reports each change by key; other keys leave the row alone.
    connect(&m_monitor.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::showNowPlaying || key == SettingsKey::showPomodoro || key == SettingsKey::showNotes)
            sync();
    });
    // The signals only tell of later changes, so the present note and settings are applied here.
    // sync needs the finished row, since it sets a stretch factor on a widget already in the
    // layout.
    m_note->setNote(m_monitor.note());
    sync();
}

QList<QWidget*> HomeView::shownDividers() const
{
    QList<QWidget*> shown;
    // isHidden tells whether the divider itself was hidden. isVisible would also be false for a
    // shown divider while the tab is off screen, and the list would come out empty.
    for (QWidget* divider : {m_dividerBeforeFocus, m_dividerBeforeNote})
        if (!divider->isHidden())
            shown << divider;
    return shown;
}

void HomeView::sync()
{
    const Settings& settings = m_monitor.settings();
    const bool music = settings.boolValue(SettingsKey::showNowPlaying);
    const bool focus = settings.boolValue(SettingsKey::showPomodoro);
    const bool notes = settings.boolValue(SettingsKey::showNotes);

    m_music->setVisible(music);
    // A divider belongs to the column after it and needs a shown column before it. With focus and
    // notes on but music off, this one is hidden and the one before the note is shown, giving a
    // single line between the two.
    m_dividerBeforeFocus->setVisible(focus && music);
    m_focus->setVisible(focus);
    m_dividerBeforeNote->setVisible(notes && (music || focus));
    m_note->setVisible(notes);
    m_allOff->setVisible(!music && !focus && !notes);
    // A lone focus column sits in the middle.
    const bool centred = focus && !music && !notes;
    // Both spacers have stretch 1 and the focus column 0, so the free width is split equally on
    // its two sides.
    m_leading->setVisible(centred);
    m_trailing->setVisible(centred);

    // Beside the music column the note gives up its stretch and is capped at 190. Both values are
    // set in each branch, because the widgets live on and would otherwise keep what the last run
    // left.
    if (music) {
        m_note->setMaximumWidth(kNoteWidthBesideMusic);
        m_row->setStretchFactor(m_note, 0);
    } else {
        m_note->setMaximumWidth(QWIDGETSIZE_MAX);
        m_row->setStretchFactor(m_note, 1);
    }
}

}  // namespace kovra
