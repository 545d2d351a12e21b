#include "system/BlurBehind.h"

#include "system/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace kovra::blurbehind {
namespace {

constexpr char kBlurAtom[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name, bool onlyIfExists)
{
    // An atom never changes for the life of the server, and a round trip for each frame of a moving
    // notch is dear; one that does not exist yet is asked again next time.
    static std::mutex lock;
    static std::map<std::pair<xcb_connection_t*, std::string>, xcb_atom_t> known;
    const std::pair<xcb_connection_t*, std::string> key{c, name};
    {
        std::lock_guard guard(lock);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(strlen(name)), name), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE) {
        std::lock_guard guard(lock);
        known.emplace(key, value);
    }
    return value;
}

// The root window the window lives on and that root's screen number (the first screen without a window).
std::pair<xcb_window_t, int> rootOf(xcb_connection_t* c, QWindow* window)
{
    xcb_window_t root = XCB_WINDOW_NONE;
    if (window && window->handle()) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window->winId())), nullptr));
        if (geometry)
            root = geometry->root;
    }
    int index = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++index)
        if (root == XCB_WINDOW_NONE || it.data->root == root)
            return {it.data->root, index};
    return {XCB_WINDOW_NONE, 0};
}

}  // namespace

bool isAvailable(QWindow* window)
{
    xcb_connection_t* c = qtX11Connection();
    if (!c)
        return false;
    const auto [root, screen] = rootOf(c, window);
    if (root == XCB_WINDOW_NONE)
        return false;
    // Blur needs a running compositing manager...
    const QByteArray manager = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t managerAtom = atom(c, manager.constData(), false);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerAtom), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return false;
    // ...that announces the blur protocol with a property of that name on the root window.
    const xcb_atom_t blur = atom(c, kBlurAtom, true);
    if (blur == XCB_ATOM_NONE)
        return false;
    Reply<xcb_list_properties_reply_t> properties(
        xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr));
    if (!properties)
        return false;
    const xcb_atom_t* names = xcb_list_properties_atoms(properties.get());
    const int count = xcb_list_properties_atoms_length(properties.get());
    for (int i = 0; i < count; ++i)
        if (names[i] == blur)
            return true;
    return false;
}

QList<quint32> encodeRegion(const QRegion& region, qreal devicePixelRatio)
{
    QList<quint32> values;
    for (const QRect& r : region) {
        // Window pixels only: nothing left of or above the window's origin.
        const int left = std::max(0, int(std::floor(r.left() * devicePixelRatio)));
        const int top = std::max(0, int(std::floor(r.top() * devicePixelRatio)));
        const int right = int(std::ceil((r.left() + r.width()) * devicePixelRatio));
        const int bottom = int(std::ceil((r.top() + r.height()) * devicePixelRatio));
        if (right <= left || bottom <= top)
            continue;
        values << quint32(left) << quint32(top) << quint32(right - left) << quint32(bottom - top);
    }
    return values;
}

bool request(QWindow* window, const QRegion& region)
{
    xcb_connection_t* c = qtX11Connection();
    if (!c || !window)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t blur = atom(c, kBlurAtom, false);
    if (blur == XCB_ATOM_NONE)
        return false;
    const QList<quint32> values = encodeRegion(region, window->devicePixelRatio());
    // An empty property would mean "blur the whole window"; no region means no blur.
    if (values.isEmpty())
        xcb_delete_property(c, id, blur);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, blur, XCB_ATOM_CARDINAL, 32, uint32_t(values.size()),
                            values.constData());
    xcb_flush(c);
    return true;
}

}  // namespace kovra::blurbehind
