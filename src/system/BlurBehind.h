#pragma once

#include <QRegion>

class QWindow;

namespace kovra::blurbehind {

// Blur of what lies behind a translucent window, where the compositor offers it (KWin's blur effect,
// which announces _KDE_NET_WM_BLUR_BEHIND_REGION on the root window). Elsewhere these do nothing and the
// caller's translucent paint is all there is.

// Whether the compositor on the window's screen would blur behind it now (checked with the X server).
bool isAvailable(QWindow* window = nullptr);

// Asks for blur behind `region` of the top-level `window` (window coordinates, logical pixels). An empty
// region withdraws the request. Returns whether a request was sent (false off X11 or without a window).
bool request(QWindow* window, const QRegion& region);

// The region as the window property carries it: x, y, width, height per rectangle, in device pixels.
QList<quint32> encodeRegion(const QRegion& region, qreal devicePixelRatio);

}  // namespace kovra::blurbehind
