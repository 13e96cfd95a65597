#include "shell/x_shape_linux.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <memory>

namespace tulv::shell {
namespace {

struct XFreeDeleter {
    void operator()(XRectangle* p) const { XFree(p); }
};

Result<std::pair<Display*, ::Window>> native_window(GtkWidget* window) {
    if (!window) return fail(std::string(kNoNativeWindow));
    gtk_widget_realize(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return fail(std::string(kNoNativeWindow));
    return std::pair{GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk)};
}

std::vector<XRectangle> x_rectangles(const std::vector<Rect>& rects) {
    std::vector<XRectangle> out;
    out.reserve(rects.size());
    // X rectangles hold 16-bit sizes and positions; a window is far smaller.
    for (const auto& r : rects)
        if (r.width > 0 && r.height > 0)
            out.push_back({static_cast<short>(std::clamp(r.x, -32768, 32767)),
                           static_cast<short>(std::clamp(r.y, -32768, 32767)),
                           static_cast<unsigned short>(std::min(r.width, 65535)),
                           static_cast<unsigned short>(std::min(r.height, 65535))});
    return out;
}

std::vector<Rect> read_kind(Display* display, ::Window xid, int kind) {
    int count = 0, ordering = 0;
    std::unique_ptr<XRectangle, XFreeDeleter> got(XShapeGetRectangles(display, xid, kind, &count, &ordering));
    std::vector<Rect> out;
    for (int i = 0; i < count && got; ++i) {
        const XRectangle& r = got.get()[i];
        out.push_back({r.x, r.y, r.width, r.height});
    }
    return out;
}

}  // namespace

Result<> set_x_shape(GtkWidget* window, const std::vector<Rect>& rects) {
    const auto [display, xid] = TRY(native_window(window));
    auto list = x_rectangles(rects);
    for (const int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, xid, kind, 0, 0, list.data(), static_cast<int>(list.size()), ShapeSet,
                                Unsorted);
    // A round trip, not a flush: the server holds the new shape before the
    // caller answers, so a page that shows a part once its fit is answered
    // never shows one that a press would pass through.
    XSync(display, False);
    return {};
}

Result<XShapeRects> read_x_shape(GtkWidget* window) {
    const auto [display, xid] = TRY(native_window(window));
    XSync(display, False);
    return XShapeRects{read_kind(display, xid, ShapeBounding), read_kind(display, xid, ShapeInput)};
}

}  // namespace tulv::shell
