/*
 * Shows the notch tabs twice, as icons in a bar and as rows in a list, and places both by hand
 * from the stored order. Drag sources turn the mouse and the arrow keys into hook calls; the hooks
 * work out a new order and store it. The settings' change signal then refreshes the switches and
 * the layout, so no copy of the order is kept here. During a drag the held widget follows the
 * pointer at once, while the others glide to their new places.
 */
#include "ui/settings/TabOrderEditor.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "core/TabOrderDrag.h"
#include "ui/looks/Icons.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/looks/Theme.h"
#include "ui/looks/Transitions.h"
#include "ui/notch/NotchHeader.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

// Resting places use these whole pixels while drags compute with the unconverted constants, so the
// two agree only as long as those are whole numbers.
constexpr int kRowHeight = int(TabOrderDrag::rowHeight);
constexpr int kBarPitch = int(TabOrderDrag::barPitch);

// The switch has no default, so a compiler that checks enum switches can point out a tab added
// without a key.
QString showKey(NotchTab tab)
{
    switch (tab) {
    case NotchTab::home: return SettingsKey::showHome;
    case NotchTab::stats: return SettingsKey::showStats;
    case NotchTab::pomodoro: return SettingsKey::showPomodoro;
    case NotchTab::shelf: return SettingsKey::showShelf;
    case NotchTab::clipboard: return SettingsKey::showClipboard;
    case NotchTab::notes: return SettingsKey::showNotes;
    }
    return {};
}

// The drag handle of a row: three lines in the tertiary tone over a rectangle that takes hits everywhere.
class Handle final : public TabOrderEditor::DragSource {
public:
    using DragSource::DragSource;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The brighter tone is how a handle shows that it has the keyboard.
        icons::paint(painter, QRectF(rect()), u"line.3.horizontal", 16, hasFocus() ? theme::white(0.7) : theme::tertiaryText());
    }
};

// A tab's icon in the preview bar: the symbol on a faint circle, brighter while it is dragged.
class BarIcon final : public TabOrderEditor::DragSource {
public:
    BarIcon(QString symbol, Hooks hooks, QWidget* parent)
        : DragSource(Qt::Horizontal, std::move(hooks), parent)
        , m_symbol(std::move(symbol))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling works from the origin, so the centre is moved there and back again. At 0.5 the
        // 26-pixel icon is drawn 13 pixels wide at half opacity.
        if (appearance() < 1) {
            const QPointF centre = QRectF(rect()).center();
            painter.translate(centre);
            painter.scale(appearance(), appearance());
            painter.translate(-centre);
            painter.setOpacity(appearance());
        }
        painter.setPen(hasFocus() ? QPen(theme::white(0.6), 1) : Qt::NoPen);
        painter.setBrush(theme::white(isDragging() ? 0.3 : 0.12));
        // The half-pixel inset keeps the one-pixel focus ring inside the widget instead of cut off
        // at its edge.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        icons::paint(painter, QRectF(rect()), m_symbol, 12, Qt::white);
    }

private:
    QString m_symbol;
};

// The bar's black rounded backdrop.
class Bar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shapes::continuousRoundedRect(QRectF(rect()), 12), Qt::black);
    }
};

}  // namespace

TabOrderEditor::DragSource::DragSource(Qt::Orientation orientation, Hooks hooks, QWidget* parent)
    : QAbstractButton(parent)
    , m_orientation(orientation)
    , m_hooks(std::move(hooks))
{
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// The base class is not called, so a mouse press never puts the button down or makes it emit a
// click. It only records where a drag may start.
void TabOrderEditor::DragSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressedAt = event->globalPosition();
    event->accept();
}

// A press turns into a drag once the pointer is far enough away in a straight line. The began hook
// runs once, before the first moved hook. Each move reports the whole distance from the press, not
// the part since the last move, and the threshold no longer counts once the drag is on.
void TabOrderEditor::DragSource::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    // Measured on the screen: the source itself moves under the pointer as the order changes.
    const QPointF translation = event->globalPosition() - *m_pressedAt;
    if (!m_dragging) {
        if (std::hypot(translation.x(), translation.y()) < TabOrderDrag::minimumDistance)
            return;
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
        m_hooks.began();
    }
    m_hooks.moved(translation);
}

void TabOrderEditor::DragSource::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared even when no drag began, so later moves cannot start one from an old press.
    m_pressedAt.reset();
    if (!m_dragging)
        return;
    // Reset before the hook runs, so whatever the hook repaints is drawn at rest. The ended hook
    // runs only after a matching began.
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    m_hooks.ended();
}

// Only the arrows along the source's own direction step it; the other two go to the base button
// like any other key.
void TabOrderEditor::DragSource::keyPressEvent(QKeyEvent* event)
{
    const int back = m_orientation == Qt::Vertical ? Qt::Key_Up : Qt::Key_Left;
    const int ahead = m_orientation == Qt::Vertical ? Qt::Key_Down : Qt::Key_Right;
    if (event->key() == back || event->key() == ahead) {
        m_hooks.stepped(event->key() == back ? -1 : 1);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QString TabOrderEditor::rowLabel(NotchTab tab)
{
    switch (tab) {
    case NotchTab::home: return QStringLiteral("Home (music, focus timer, note)");
    case NotchTab::stats: return QStringLiteral("Stats (CPU, GPU, RAM, temperature)");
    case NotchTab::pomodoro: return QStringLiteral("Focus timer (Pomodoro)");
    case NotchTab::shelf: return QStringLiteral("File shelf");
    case NotchTab::clipboard: return QStringLiteral("Clipboard history");
    case NotchTab::notes: return QStringLiteral("Quick notes");
    }
    return {};
}

TabOrderEditor::TabOrderEditor(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    m_bar = new Bar(this);
    m_bar->setFixedHeight(kBarHeight);
    // Rows and icons are in no layout, so a new size of the list or the bar has to be noticed
    // through the event filter.
    m_bar->installEventFilter(this);
    layout->addWidget(m_bar);
    m_list = new QWidget(this);
    m_list->setFixedHeight(kRowHeight * int(NotchTab::allCases().size()));
    m_list->installEventFilter(this);
    layout->addWidget(m_list);

    // Each tab gets its row, handle, switch and icon once. Reordering and hiding only move, show
    // or hide these widgets.
    for (NotchTab tab : NotchTab::allCases()) {
        const QString label = rowLabel(tab);
        auto* row = new QWidget(m_list);
        row->setAutoFillBackground(false);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto* handle = new Handle(Qt::Vertical,
                                  {[this, tab] { rowBegan(tab); },
                                   [this, tab](QPointF translation) { rowMoved(tab, translation.y()); },
                                   [this] { rowEnded(); },
                                   [this, tab](int step) {
                                       const QList<NotchTab> now = order();
                                       store(TabOrderDrag::moved(now, tab, int(now.indexOf(tab)) + step));
                                   }},
                                  row);
        handle->setFixedSize(24, kRowHeight);
        handle->setAccessibleName(QStringLiteral("Reorder ") + label);
        handle->setToolTip(QStringLiteral("Drag to reorder"));
        rowLayout->addWidget(handle);
        auto* symbol = new SymbolView(tabSymbol(tab), 14, row);
        symbol->setFixedWidth(20);
        rowLayout->addWidget(symbol);
        auto* toggle = new QCheckBox(label, row);
        // Writes the key for a switch the user flips. Stored states are filled in by syncToggles
        // with signals blocked, so they do not come back through here.
        connect(toggle, &QCheckBox::toggled, this, [this, tab](bool on) { m_settings.setValue(showKey(tab), on); });
        rowLayout->addWidget(toggle, 1);
        m_rows.insert(tab, row);
        m_handles.insert(tab, handle);
        m_toggles.insert(tab, toggle);

        auto* icon = new BarIcon(tabSymbol(tab),
                                 {[this, tab] { iconBegan(tab); },
                                  [this, tab](QPointF translation) { iconMoved(tab, translation.x()); },
                                  [this] { iconEnded(); },
                                  [this, tab](int step) {
                                      // An arrow key counts as a drag of exactly one place: a step
                                      // of -1 becomes a distance of minus one bar pitch. Keys and
                                      // mouse thus follow the same rule, and an empty result
                                      // stores nothing.
                                      const QList<NotchTab> shown = visible();
                                      const int at = int(shown.indexOf(tab));
                                      if (auto next = TabOrderDrag::barDrag(order(), shown, tab, at, step * TabOrderDrag::barPitch))
                                          store(*next);
                                  }},
                                 m_bar);
        icon->setFixedSize(kIconSize, kIconSize);
        icon->setAccessibleName(tabTitle(tab));
        icon->setToolTip(tabTitle(tab));
        m_icons.insert(tab, icon);
    }
    // Keyboard order follows the list, not the order the widgets were made in.
    syncToggles();
    // The editor is not on screen yet, so this first pass puts everything in place without
    // animation.
    relayout();
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::tabOrder || key == SettingsKey::showHome || key == SettingsKey::showStats
            || key == SettingsKey::showPomodoro || key == SettingsKey::showShelf || key == SettingsKey::showClipboard
            || key == SettingsKey::showNotes) {
            syncToggles();
            relayout();
        }
    });
}

// Parsed from the settings on each call, so callers see an order stored a moment ago.
QList<NotchTab> TabOrderEditor::order() const
{
    return NotchTab::ordered(m_settings.stringValue(SettingsKey::tabOrder));
}

QList<NotchTab> TabOrderEditor::visible() const
{
    return visibleTabs(m_settings);
}

bool TabOrderEditor::isShown(NotchTab tab) const
{
    return m_settings.boolValue(showKey(tab));
}

int TabOrderEditor::enabledCount() const
{
    int count = 0;
    for (NotchTab tab : NotchTab::allCases())
        count += isShown(tab) ? 1 : 0;
    return count;
}

// Dragging calls this again and again, so an unchanged order is not written. The comparison uses
// the parsed order joined again, not the raw text, so a differently written text for the same
// order is left alone.
void TabOrderEditor::store(const QList<NotchTab>& newOrder)
{
    const QString text = TabOrderDrag::joined(newOrder);
    if (text != TabOrderDrag::joined(order()))
        m_settings.setValue(SettingsKey::tabOrder, text);
}

// Whether a switch is locked depends on how many tabs are shown, so one change can affect other
// switches and all of them are refreshed.
void TabOrderEditor::syncToggles()
{
    const int count = enabledCount();
    for (NotchTab tab : NotchTab::allCases()) {
        QCheckBox* toggle = m_toggles.value(tab);
        const bool on = isShown(tab);
        // Otherwise setChecked would emit toggled and write the key that was just read.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
        toggle->setEnabled(!TabOrderDrag::isToggleLocked(count, on));
    }
}

void TabOrderEditor::DragSource::setAppearance(qreal value)
{
    // An easing curve may overshoot its ends; the clamp keeps the icon from growing past full size
    // or turning inside out.
    value = std::clamp<qreal>(value, 0, 1);
    if (value == m_appearance)
        return;
    m_appearance = value;
    update();
}

// A change of mind halfway starts from the current appearance, so an icon switched off and quickly
// on again turns round without a jump.
void TabOrderEditor::appear(DragSource* icon, bool shown, bool animated)
{
    // The lookup adds a null entry for a new icon, and the assignment below fills it through this
    // reference. It holds good only as long as nothing else is inserted into the hash.
    QVariantAnimation*& fade = m_appearances[icon];
    const qreal target = shown ? 1 : 0;
    const bool running = fade && fade->state() == QAbstractAnimation::Running;
    // Layout runs on every pointer move of a drag. Restarting the fade each time would keep it
    // from ever finishing.
    if (running && fade->endValue().toReal() == target)
        return;
    if (fade)
        fade->stop();
    // A leaving icon takes no more clicks or drags.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // Without animation, or when the icon is already fully in or already hidden, the end state is
    // set directly.
    if (!animated || (shown && !icon->isHidden() && icon->appearance() == 1) || (!shown && icon->isHidden())) {
        icon->setAppearance(target);
        icon->setVisible(shown);
        return;
    }
    if (!fade) {
        fade = new QVariantAnimation(icon);
        fade->setDuration(int(transitions::springDuration().count()));
        fade->setEasingCurve(transitions::spring());
        connect(fade, &QVariantAnimation::valueChanged, icon,
                [icon](const QVariant& value) { icon->setAppearance(value.toReal()); });
        // Connected once for both directions; the appearance tells which one ended. At 0 the icon
        // is hidden, at 1 it stays.
        connect(fade, &QVariantAnimation::finished, icon, [icon] {
            if (icon->appearance() == 0)
                icon->hide();
        });
    }
    // A hidden icon can still hold its initial appearance of 1, so it is set to 0 to grow from
    // nothing.
    if (shown && icon->isHidden())
        icon->setAppearance(0);
    icon->show();
    fade->setStartValue(icon->appearance());
    fade->setEndValue(target);
    fade->start();
}

void TabOrderEditor::place(QWidget* widget, const QPoint& at, bool animated)
{
    QPropertyAnimation*& move = m_moves[widget];
    // A widget coming into view starts at its place.
    if (!animated || widget->isHidden()) {
        // A glide still running would overwrite the position set here on its next tick, pulling a
        // dragged widget away from the pointer.
        if (move)
            move->stop();
        widget->move(at);
        return;
    }
    // Already on its way there: starting again on each layout pass would stretch the glide out.
    if (move && move->state() == QAbstractAnimation::Running && move->endValue().toPoint() == at)
        return;
    if (widget->pos() == at)
        return;
    if (!move) {
        // Made once for each widget and owned by it, then reused with new ends.
        move = new QPropertyAnimation(widget, "pos", widget);
        move->setDuration(int(transitions::springDuration().count()));
        move->setEasingCurve(transitions::spring());
    }
    move->stop();
    // Starting from the present position lets a glide change its target midway without a jump.
    move->setStartValue(widget->pos());
    move->setEndValue(at);
    move->start();
}

void TabOrderEditor::relayout()
{
    const QList<NotchTab> all = order();
    for (int i = 0; i < all.size(); ++i) {
        const NotchTab tab = all.at(i);
        QWidget* row = m_rows.value(tab);
        row->resize(m_list->width(), kRowHeight);
        if (m_dragging == tab) {
            // The drag distance counts from the starting place, but the row's slot i changes as
            // others make way, so the shift needs both indexes.
            const double y = i * TabOrderDrag::rowHeight + TabOrderDrag::shift(m_dragY, TabOrderDrag::rowHeight, i, m_dragStart);
            place(row, QPoint(0, int(std::lround(y))), false);
            // Kept above the neighbours it passes over.
            row->raise();
        } else {
            place(row, QPoint(0, i * kRowHeight), isVisible());
        }
    }
    // Tab moves through the rows top to bottom.
    QWidget* previous = nullptr;
    for (NotchTab tab : all) {
        for (QWidget* next : {static_cast<QWidget*>(m_handles.value(tab)), static_cast<QWidget*>(m_toggles.value(tab))}) {
            if (previous)
                setTabOrder(previous, next);
            previous = next;
        }
    }

    const QList<NotchTab> shown = visible();
    // Centres the icon in the bar's height: (40 - 26) / 2 leaves 7 pixels above it.
    const int iconTop = (kBarHeight - kIconSize) / 2;
    // Goes through all tabs, not just the shown ones, so that the icons of hidden tabs are taken
    // out too. Those get no new place and shrink where they are.
    for (NotchTab tab : NotchTab::allCases()) {
        DragSource* icon = m_icons.value(tab);
        const int at = int(shown.indexOf(tab));
        if (at < 0) {
            appear(icon, false, isVisible());
            continue;
        }
        if (m_barDragging == tab) {
            const double x = kBarPadding + at * TabOrderDrag::barPitch
                             + TabOrderDrag::shift(m_barDx, TabOrderDrag::barPitch, at, m_barStart);
            place(icon, QPoint(int(std::lround(x)), iconTop), false);
            icon->raise();
        } else {
            // Placing comes before appearing: an icon still hidden here jumps straight to its
            // slot. Shown first, it would glide in from its old place.
            place(icon, QPoint(kBarPadding + at * kBarPitch, iconTop), isVisible());
        }
        appear(icon, true, isVisible());
    }
}

// Only listens: the event goes on to its receiver. Layout resizes the rows but not the list or the
// bar, so it does not set this off again.
bool TabOrderEditor::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_list || watched == m_bar) && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void TabOrderEditor::rowBegan(NotchTab tab)
{
    m_dragging = tab;
    // The starting index stays fixed for the whole drag, even as the stored order changes under
    // it.
    m_dragStart = int(order().indexOf(tab));
    m_dragY = 0;
    QWidget* row = m_rows.value(tab);
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(0.85);
    // The row takes ownership of the effect; setting a null effect when the drag ends deletes it.
    row->setGraphicsEffect(effect);
}

void TabOrderEditor::rowMoved(NotchTab tab, double dragY)
{
    // Set before storing, because the change signal can run a layout pass that already needs the
    // new distance.
    m_dragY = dragY;
    if (const auto next = TabOrderDrag::rowDrag(order(), tab, m_dragStart, dragY))
        store(*next);
    // Needed even when the order is unchanged, since the row must still follow the pointer.
    relayout();
}

void TabOrderEditor::rowEnded()
{
    // Done while the dragged tab is still known. With the drag then cleared, the layout treats the
    // row as any other and lets it glide into its slot.
    if (m_dragging)
        m_rows.value(*m_dragging)->setGraphicsEffect(nullptr);
    m_dragging.reset();
    m_dragY = 0;
    relayout();
}

void TabOrderEditor::iconBegan(NotchTab tab)
{
    m_barDragging = tab;
    // Counts shown icons only. With the order Home, Stats, File shelf and Stats hidden, the shelf
    // is at 1 here but at 2 in the full order.
    m_barStart = int(visible().indexOf(tab));
    m_barDx = 0;
}

void TabOrderEditor::iconMoved(NotchTab tab, double barDx)
{
    m_barDx = barDx;
    // Places are measured among the shown icons, but what is stored is the order of all tabs, so
    // both lists are passed.
    if (const auto next = TabOrderDrag::barDrag(order(), visible(), tab, m_barStart, barDx))
        store(*next);
    relayout();
}

void TabOrderEditor::iconEnded()
{
    // Copied before the reset, as the icon needs a repaint to lose its drag brightness even if it
    // does not move.
    const std::optional<NotchTab> dragged = m_barDragging;
    m_barDragging.reset();
    m_barDx = 0;
    if (dragged)
        m_icons.value(*dragged)->update();
    relayout();
}

}  // namespace kovra
