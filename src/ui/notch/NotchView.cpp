#include "ui/notch/NotchView.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "system/BlurBehind.h"
#include "system/DesktopAnimations.h"
#include "ui/looks/FadeEffect.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"
#include "ui/looks/Transitions.h"
#include "ui/notch/MusicStrip.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchModeContent.h"
#include "ui/notch/NotchShadow.h"
#include "ui/notch/NotchToast.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace kovra {

namespace {

using namespace std::chrono_literals;

constexpr int kAlertTopPadding = 6;
constexpr int kPageTopPadding = 8;
constexpr int kOpenBottomPadding = 16;
constexpr int kToastSidePadding = 30;
constexpr int kToastBottomPadding = 10;

// The mode's content fades in after the shape has set out and leaves quickly; the music strip beside
// the notch fades both ways alike.
constexpr auto kContentFadeIn = 250ms;
constexpr auto kContentFadeInDelay = 80ms;
constexpr auto kContentFadeOut = 100ms;
constexpr auto kMusicFade = 250ms;
constexpr auto kMusicFadeDelay = 100ms;

QStringList localFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    return paths;
}

// The shelf keeps references: the source must keep its file, so a drop never asks it to move the file.
std::optional<Qt::DropAction> keepingAction(Qt::DropActions possible)
{
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return std::nullopt;
}

}  // namespace

NotchView::NotchView(Monitor& monitor, Settings& settings, double notchWidth, double height,
                     NotchViewActions actions, QWidget* parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_settings(settings)
    , m_notchWidth(notchWidth)
    , m_height(height)
    , m_actions(std::move(actions))
    , m_mode(monitor.mode())
    , m_isTall(monitor.isTall())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);
    // Dark scheme: white text and tint on the black shape.
    QPalette dark = palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        dark.setColor(role, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x28, 0x28, 0x28));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    setPalette(dark);
    // Tooltips take their look from QToolTip, not from the widget they explain: the notch's dark one, not
    // the platform's pale yellow.
    QPalette tips = QToolTip::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        tips.setColor(group, QPalette::ToolTipBase, QColor(0x28, 0x28, 0x28));
        tips.setColor(group, QPalette::ToolTipText, Qt::white);
        tips.setColor(group, QPalette::Window, QColor(0x28, 0x28, 0x28));
        tips.setColor(group, QPalette::WindowText, Qt::white);
    }
    QToolTip::setPalette(tips);
    QToolTip::setFont(theme::systemFont(11));

    m_frame = new QWidget(this);
    m_frame->setAttribute(Qt::WA_TranslucentBackground);
    m_clip = new QWidget(m_frame);
    m_clip->setObjectName(QStringLiteral("notchContent"));
    m_clip->setAttribute(Qt::WA_TranslucentBackground);
    m_clip->setFont(theme::systemFont(12, QFont::DemiBold));

    NotchHeader::Actions headerActions;
    headerActions.selectTab = [this](NotchTab tab) { m_monitor.setTab(tab); };
    headerActions.openPairing = [this] {
        if (m_actions.openPairing)
            m_actions.openPairing();
    };
    headerActions.openSettings = [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    };
    headerActions.quit = [this] {
        if (m_actions.quit)
            m_actions.quit();
    };
    m_header = new NotchHeader(notchWidth, std::move(headerActions), m_clip);
    m_header->setObjectName(QStringLiteral("notchHeader"));
    m_header->setGraphicsEffect(new FadeEffect(m_header));

    m_toast = new NotchToast(m_clip);
    m_toast->setObjectName(QStringLiteral("toast"));
    m_toast->hide();

    m_look = targetLook(m_mode, m_isTall);
    m_animation.setDuration(kModeAnimationMs);
    m_animation.setEasingCurve(transitions::easeOut());
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        setLook(NotchLook::interpolated(m_from, m_to, progress.toDouble()));
    });
    connect(&m_animation, &QAbstractAnimation::finished, this, [this] {
        setLook(m_to);
        m_drawnAhead = QRegion();
    });

    m_toastAnimation.setDuration(kToastAnimationMs);
    m_toastAnimation.setEasingCurve(transitions::easeOut());
    connect(&m_toastAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        m_toastProgress = progress.toDouble();
        m_toast->setOpacity(m_toastProgress);
        m_toast->setGeometry(toastRect());
    });
    connect(&m_toastAnimation, &QAbstractAnimation::finished, this, [this] {
        if (!m_isToastShown)
            m_toast->hide();
    });

    for (auto changed : {&Monitor::hoveringChanged, &Monitor::pinnedChanged, &Monitor::draggingChanged,
                         &Monitor::transferringChanged, &Monitor::alertTextChanged, &Monitor::incomingChanged,
                         &Monitor::nowPlayingChanged, &Monitor::clipsExpandedChanged, &Monitor::tabChanged,
                         &Monitor::batteryChanged})
        connect(&m_monitor, changed, this, &NotchView::sync);
    connect(&m_settings, &Settings::changed, this, &NotchView::sync);

    showPage(m_mode);
    setLook(m_look);
    sync();
}

NotchView::~NotchView()
{
    // Nothing may move while the children go.
    m_animation.stop();
    m_toastAnimation.stop();
}

bool NotchView::isAnimating() const
{
    return m_animation.state() == QAbstractAnimation::Running
        || m_toastAnimation.state() == QAbstractAnimation::Running || transitions::isFading(m_clip);
}

QList<NotchTab> NotchView::tabs() const
{
    return visibleTabs(m_settings);
}

std::optional<NotchTab> NotchView::currentTab() const
{
    return shownTab(tabs(), m_monitor.tab());
}

QRectF NotchView::rectFor(const QSizeF& size) const
{
    return {(width() - size.width()) / 2, 0, size.width(), size.height()};
}

QRectF NotchView::shapeRect() const
{
    return rectFor(m_look.size);
}

QPainterPath NotchView::shapePath() const
{
    if (m_outlineWidth != width()) {
        m_outline = m_look.shape.path(shapeRect());
        m_outlineWidth = width();
    }
    return m_outline;
}

QPainterPath NotchView::visiblePath() const
{
    // Only the shape as drawn at this frame: anything more would show as a black area beside it where
    // nothing can be translucent, with the content cut off at an edge nobody sees.
    return shapePath();
}

NotchModeContent* NotchView::page() const
{
    return m_page;
}

SymbolLabel* NotchView::alertLine() const
{
    return m_page ? m_page->alertLine() : nullptr;
}

QWidget* NotchView::tabView() const
{
    return m_page ? m_page->tabView() : nullptr;
}

IncomingPromptView* NotchView::promptView() const
{
    return m_page ? m_page->promptView() : nullptr;
}

TransfersView* NotchView::transfersView() const
{
    return m_page ? m_page->transfersView() : nullptr;
}

NotchLook NotchView::targetLook(NotchMode mode, bool tall) const
{
    return NotchLook::forMode(m_notchWidth, m_height, mode, tall, m_settings.boolValue(SettingsKey::showHome),
                              m_settings.doubleValue(SettingsKey::opacity), m_settings.boolValue(SettingsKey::blur));
}

void NotchView::sync()
{
    const NotchMode mode = m_monitor.mode();
    const bool tall = m_monitor.isTall();
    const NotchLook target = targetLook(mode, tall);
    if (mode != m_mode || tall != m_isTall) {
        // Size, radii, padding, shadow and background move together, from wherever they are now.
        m_from = m_look;
        m_to = target;
        m_animation.stop();
        drawAhead(m_to);
        m_animation.start();
        emit shapeChanged();
    } else if (isAnimating()) {
        m_to = target;
        if (m_animation.state() == QAbstractAnimation::Running)
            drawAhead(m_to);
    } else if (!(m_look == target)) {
        setLook(target);
    }
    m_isTall = tall;
    if (mode != m_mode) {
        m_mode = mode;
        showPage(mode);
    }
    const QList<NotchTab> shown = tabs();
    const std::optional<NotchTab> current = shownTab(shown, m_monitor.tab());
    m_header->setTabs(shown, current);
    m_header->setBattery(m_monitor.battery());
    if (m_page)
        m_page->sync(current);
    updateToast();
    layoutChildren();
    // Nothing more to paint here: a change of look repaints in setLook, and children repaint themselves.
}

void NotchView::setCutToShape(bool cut)
{
    if (cut == m_isCutToShape)
        return;
    m_isCutToShape = cut;
    m_drawnAhead = QRegion();
    if (cut)
        m_frame->clearMask();
    // Shadow and mask come or go.
    setLook(m_look);
    update();
}

void NotchView::setLook(const NotchLook& look)
{
    const QRect before = paintedRect(shapePath());
    m_look = look;
    m_outlineWidth = -1;
    const QPainterPath shape = shapePath();
    if (m_isCutToShape) {
        // The window itself is cut to the shape: the content stays where it rests, whole, and nothing
        // moves with the shape but the window's edge.
        m_frame->setVisible(!shape.boundingRect().isEmpty());
        if (m_frame->geometry() != rect())
            m_frame->setGeometry(rect());
        if (m_clip->pos() != QPoint(0, 0))
            m_clip->move(0, 0);
    } else {
        const QRegion inside = shapes::pixelRegion(shape);
        // An empty mask would show everything; nothing is to be shown then.
        m_frame->setVisible(!inside.isEmpty());
        if (!inside.isEmpty()) {
            // A new mask has Qt repaint all of the masked widget's parent that the mask leaves out: with a
            // frame only as big as the shape, an animation frame repaints about the shape, not the whole view.
            const QRect bounds = inside.boundingRect();
            m_frame->setGeometry(bounds);
            m_clip->move(-bounds.topLeft());
            m_frame->setMask(inside.translated(-bounds.topLeft()));
        }
    }
    auto* headerEffect = static_cast<FadeEffect*>(m_header->graphicsEffect());
    headerEffect->setOpacity(look.headerOpacity);
    headerEffect->setEnabled(look.headerOpacity < 1);
    // Out of the way, not just invisible: no hidden button may take a click.
    m_header->setVisible(look.headerOpacity > 0.01);
    updateBlurRequest();
    // Cut to the shape, the content stays where it rests and the window shows nothing of what a shrinking
    // shape gives up: only what the shape newly covers needs drawing.
    if (m_isCutToShape)
        update(QRegion(paintedRect(shape)).subtracted(before).subtracted(m_drawnAhead));
    else
        update(before.united(paintedRect(shape)));
    emit shapeChanged();
}

void NotchView::drawAhead(const NotchLook& to)
{
    // Cut to the shape, everything the shape will cover on its way is drawn once as it sets out: the X
    // server fills what each frame uncovers with the window's black background and shows Qt's drawing from
    // there on, so the frames of the move draw nothing but what changes in them (a fade).
    if (!m_isCutToShape)
        return;
    const QRect target = paintedRect(to.shape.path(rectFor(to.size)));
    const QRegion fresh = QRegion(target).subtracted(m_drawnAhead).subtracted(paintedRect(shapePath()));
    m_drawnAhead += target;
    if (!fresh.isEmpty())
        update(fresh);
}

QRect NotchView::paintedRect(const QPainterPath& shape) const
{
    if (m_isCutToShape)
        return shape.boundingRect().toAlignedRect().intersected(rect());
    // The shape and the shadow it casts, which reaches its radius out and its offset further down.
    const double reach = NotchLook::kShadowRadius + 2;
    return shape.boundingRect()
        .adjusted(-reach, -reach, reach, reach + NotchLook::kShadowOffset)
        .toAlignedRect()
        .intersected(rect());
}

MusicStrip* NotchView::musicStrip() const
{
    return static_cast<MusicStrip*>(m_musicStrip.data());
}

void NotchView::showMusicStrip(bool shown)
{
    if (shown == bool(m_musicStrip))
        return;
    if (!shown) {
        transitions::fadeOutAndDelete(m_musicStrip, kMusicFade, kMusicFadeDelay, transitions::easeOut());
        m_musicStrip = nullptr;
        return;
    }
    // A new strip each time, so the bars start afresh.
    DesktopAnimations& animations
        = m_actions.desktopAnimations ? *m_actions.desktopAnimations : DesktopAnimations::shared();
    m_musicStrip = new MusicStrip(m_monitor, animations, m_notchWidth, m_height, m_clip);
    m_musicStrip->setGeometry(musicStripRect());
    m_musicStrip->stackUnder(m_toast);
    m_musicStrip->show();
    transitions::fadeIn(m_musicStrip, kMusicFade, kMusicFadeDelay);
}

QRect NotchView::musicStripRect() const
{
    const QSize size = m_musicStrip ? m_musicStrip->size() : QSize();
    return QRect((width() - size.width()) / 2, 0, size.width(), size.height());
}

void NotchView::showPage(NotchMode mode)
{
    showMusicStrip(mode == NotchMode::music);
    if (m_page) {
        transitions::fadeOutAndDelete(m_page, kContentFadeOut);
        m_page = nullptr;
    }
    NotchModeContent* page = NotchModeContent::make(mode, m_monitor, m_actions, m_clip);
    if (!page)
        return;
    m_page = page;
    page->setGeometry(pageRect(mode).toAlignedRect());
    // Under the toast.
    page->stackUnder(m_toast);
    page->sync(currentTab());
    transitions::fadeIn(page, kContentFadeIn, kContentFadeInDelay);
}

void NotchView::updateToast()
{
    const std::optional<QString>& text = m_monitor.alertText();
    if (text)
        m_toast->setText(*text);
    const bool shouldShow = m_mode == NotchMode::open && text.has_value();
    if (shouldShow == m_isToastShown)
        return;
    m_isToastShown = shouldShow;
    m_toastAnimation.stop();
    m_toastAnimation.setStartValue(m_toastProgress);
    m_toastAnimation.setEndValue(shouldShow ? 1.0 : 0.0);
    if (shouldShow) {
        m_toast->setGeometry(toastRect());
        m_toast->show();
        m_toast->raise();
    }
    m_toastAnimation.start();
}

QRectF NotchView::pageRect(NotchMode mode) const
{
    const NotchLook look = targetLook(mode, mode == NotchMode::open && m_isTall);
    double top = kPageTopPadding;
    double bottom = 0;
    if (mode == NotchMode::alert)
        top = kAlertTopPadding;
    if (mode == NotchMode::open)
        bottom = kOpenBottomPadding;
    const double left = (width() - look.size.width()) / 2 + look.padding;
    return {left, m_height + top, look.size.width() - 2 * look.padding,
            std::max(0.0, look.size.height() - m_height - top - bottom)};
}

QRect NotchView::toastRect() const
{
    const NotchLook open = targetLook(NotchMode::open, m_isTall);
    const QSize hint = m_toast->sizeHint();
    const double available = open.size.width() - 2 * kToastSidePadding;
    const double width = std::min<double>(hint.width(), available);
    const double restingTop = open.size.height() - kToastBottomPadding - hint.height();
    // Slides up from the bottom edge as it fades in.
    const double top = restingTop + (hint.height() + kToastBottomPadding) * (1 - m_toastProgress);
    return QRectF((this->width() - width) / 2, top, width, hint.height()).toAlignedRect();
}

void NotchView::layoutChildren()
{
    // Placed by setLook.
    m_clip->resize(size());
    const NotchLook open = targetLook(NotchMode::open, m_isTall);
    const double headerWidth = open.size.width() - 2 * open.padding;
    // As tall as its buttons need and never less than the notch: centred on a notch of 24, the 26-point
    // buttons would start above the screen's edge and be cut.
    const double headerHeight = std::max<double>(m_height, m_header->minimumSizeHint().height());
    m_header->setGeometry(QRectF((width() - headerWidth) / 2, 0, headerWidth, headerHeight).toAlignedRect());
    if (m_page)
        m_page->setGeometry(pageRect(m_page->mode()).toAlignedRect());
    if (m_musicStrip)
        m_musicStrip->setGeometry(musicStripRect());
    if (m_toast->isVisible())
        m_toast->setGeometry(toastRect());
}

void NotchView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_drawnAhead = QRegion();
    layoutChildren();
    setLook(m_look);
}

void NotchView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = shapePath();

    if (!m_isCutToShape && m_look.shadowOpacity > 0.001)
        NotchShadow{m_look.shadowOpacity, NotchLook::kShadowRadius, NotchLook::kShadowOffset}.paint(
            painter, shapeRect(), m_look.shape);
    // The backdrop's tint and the black over it are both black: one fill of their combined cover, which
    // replaces the shadow under the shape.
    const double alpha = m_look.fillAlpha(m_isBlurring);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_isCutToShape) {
        // The X server shows the pixels the window's shape keeps without their alpha: each is black however
        // much of it the outline covers, so the rectangle under the outline shows just what the outline would.
        const QRegion black = (m_drawnAhead + shape.boundingRect().toAlignedRect()).intersected(event->region());
        for (const QRect& rect : black)
            painter.fillRect(rect, theme::black(alpha));
        return;
    }
    painter.fillPath(shape, theme::black(alpha));
}

void NotchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_isBlurring = blurbehind::isAvailable(window()->windowHandle());
    // A new window, or one shown again, has lost any earlier request.
    m_hasBlurRequest = false;
    updateBlurRequest();
}

void NotchView::hideEvent(QHideEvent* event)
{
    if (m_hasBlurRequest && !m_blurRegion.isEmpty())
        blurbehind::request(window()->windowHandle(), QRegion());
    m_hasBlurRequest = false;
    m_blurRegion = QRegion();
    QWidget::hideEvent(event);
}

void NotchView::updateBlurRequest()
{
    if (!isVisible())
        return;
    // Where nothing blurs, the request waits for the shape at rest rather than following every frame.
    if (!m_isBlurring && m_animation.state() == QAbstractAnimation::Running)
        return;
    QWindow* handle = window()->windowHandle();
    if (!handle)
        return;
    QRegion region;
    if (m_look.backdrop > 0.001)
        region = shapes::pixelRegion(shapePath()).translated(mapTo(window(), QPoint(0, 0)));
    if (m_hasBlurRequest && region == m_blurRegion)
        return;
    if (blurbehind::request(handle, region)) {
        m_blurRegion = region;
        m_hasBlurRequest = true;
    }
}

bool NotchView::acceptsDrag(const QMimeData* data, const QPointF& position) const
{
    // The shape the mode is heading for, as the pointer rules and the input shape see it.
    const QSizeF size = targetLook(m_mode, m_isTall).size;
    const QRectF target((width() - size.width()) / 2, 0, size.width(), size.height());
    return m_settings.boolValue(SettingsKey::showShelf) && !localFiles(data).isEmpty() && target.contains(position);
}

void NotchView::dragMoveEvent(QDragMoveEvent* event)
{
    // Answered for this very point only: the shape grows while a file drag opens the notch, so the source
    // must ask again at the next move rather than take this answer for the whole window.
    const QRect here(event->position().toPoint(), QSize(1, 1));
    const std::optional<Qt::DropAction> action = keepingAction(event->possibleActions());
    if (!action || !acceptsDrag(event->mimeData(), event->position())) {
        event->ignore(here);
        return;
    }
    event->setDropAction(*action);
    event->accept(here);
}

void NotchView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void NotchView::dropEvent(QDropEvent* event)
{
    const std::optional<Qt::DropAction> action = keepingAction(event->possibleActions());
    if (!action || !acceptsDrag(event->mimeData(), event->position())) {
        event->ignore();
        return;
    }
    for (const QString& path : localFiles(event->mimeData()))
        m_monitor.addToShelf(path);
    m_monitor.setTab(NotchTab::shelf);
    m_monitor.setHovering(true);
    m_monitor.setDragging(false);
    event->setDropAction(*action);
    event->accept();
}

}  // namespace kovra
