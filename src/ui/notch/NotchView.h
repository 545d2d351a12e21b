#pragma once

#include "core/NotchGeometry.h"
#include "core/NotchTab.h"
#include "ui/notch/NotchLook.h"
#include "ui/notch/NotchViewActions.h"

#include <QPointer>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;

namespace kovra {

class IncomingPromptView;
class Monitor;
class MusicStrip;
class NotchHeader;
class NotchModeContent;
class NotchToast;
class Settings;
class SymbolLabel;

// The one view in the notch panel: the black notch shape at the top centre, sized, rounded, shaded and
// filled for the model's mode, and animated between modes. Collapsed and music it is solid black at the
// notch's height; from the alert mode up it grows below the notch over a blurred backdrop and shows the
// alert line, the header with the selected tab, the transfers or the phone's question. It takes file drops
// for the shelf. It reads the model and the settings on every change and keeps no state of its own
// beyond what is on screen.
class NotchView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kModeAnimationMs = 180;
    static constexpr int kToastAnimationMs = 200;

    NotchView(Monitor& monitor, Settings& settings, double notchWidth, double height, NotchViewActions actions,
              QWidget* parent = nullptr);
    ~NotchView() override;

    // The tabs shown, in the stored order, and the one selected: the model's tab when shown, else the
    // first shown; none when every tab is off.
    QList<NotchTab> tabs() const;
    std::optional<NotchTab> currentTab() const;

    // The mode on screen and the shape as drawn now (mid-animation included), in view coordinates.
    NotchMode shownMode() const { return m_mode; }
    const NotchLook& look() const { return m_look; }
    QRectF shapeRect() const;
    QPainterPath shapePath() const;
    // What paintEvent draws into for `shape`: the shape and its shadow, if it casts one.
    QRect paintedRect(const QPainterPath& shape) const;
    // What of the view must show where nothing can be translucent: the shape as drawn now, frame by frame.
    // (X takes the pointer only where a window shows, so there the input follows the drawn shape while it
    // moves.)
    QPainterPath visiblePath() const;
    // Whether anything is still moving: the shape, the toast, content fading in or out.
    bool isAnimating() const;

    // Whether the window shows only the shape's own pixels (an X server without a compositing manager):
    // nothing beside the shape can show then, so no shadow is drawn and the content is not cut to the shape.
    void setCutToShape(bool cut);
    bool isCutToShape() const { return m_isCutToShape; }

    NotchHeader* header() const { return m_header; }
    // The content of the mode on screen (null in collapsed and music), and its parts when shown.
    NotchModeContent* page() const;
    SymbolLabel* alertLine() const;
    QWidget* tabView() const;
    IncomingPromptView* promptView() const;
    TransfersView* transfersView() const;
    // The artwork and bars beside the notch, shown in music mode only.
    MusicStrip* musicStrip() const;
    NotchToast* toast() const { return m_toast; }
    bool isToastShown() const { return m_isToastShown; }

signals:
    // The shape moved: a new mode, a frame of the animation between two, or a new size of the view.
    // visiblePath() may have changed with it.
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Brings what is on screen in line with the model and the settings.
    void sync();
    NotchLook targetLook(NotchMode mode, bool tall) const;
    void setLook(const NotchLook& look);
    void drawAhead(const NotchLook& to);
    void showPage(NotchMode mode);
    void showMusicStrip(bool shown);
    QRect musicStripRect() const;
    void updateToast();
    void layoutChildren();
    QRectF pageRect(NotchMode mode) const;
    QRectF rectFor(const QSizeF& size) const;
    QRect toastRect() const;
    void updateBlurRequest();
    bool acceptsDrag(const QMimeData* data, const QPointF& position) const;

    Monitor& m_monitor;
    Settings& m_settings;
    double m_notchWidth;
    double m_height;
    NotchViewActions m_actions;

    NotchMode m_mode;
    bool m_isTall;
    NotchLook m_look;
    // The outline of m_look in a view of m_outlineWidth, built once per look: a frame reads it several
    // times (the change, the window's shape, the paint).
    mutable QPainterPath m_outline;
    mutable int m_outlineWidth = -1;
    NotchLook m_from;
    NotchLook m_to;
    QVariantAnimation m_animation;

    // The content (header, page, notice, music strip) is laid out on `m_clip`, as big as the view; it sits
    // in `m_frame`, which is only as big as the shape and cut to it at every frame, unless the window
    // itself is cut to the shape: then both rest as big as the view.
    QWidget* m_frame;
    QWidget* m_clip;
    NotchHeader* m_header;
    QPointer<NotchModeContent> m_page;
    QPointer<QWidget> m_musicStrip;
    NotchToast* m_toast;
    bool m_isToastShown = false;
    double m_toastProgress = 0;
    QVariantAnimation m_toastAnimation;

    bool m_isCutToShape = false;
    // Cut to the shape: what the moving shape is heading for, drawn when it set out (see drawAhead).
    QRegion m_drawnAhead;
    bool m_isBlurring = false;
    bool m_hasBlurRequest = false;
    QRegion m_blurRegion;
};

}  // namespace kovra
