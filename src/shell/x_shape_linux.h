// The X Shape clip of a GTK window in physical pixels: the window's bounding
// and input shapes both set to the union of the rectangles. GTK's own shape
// calls take logical pixels and lose odd edges at scale 2; this one goes to
// the X server directly. Also works without a compositing manager, since the
// server itself leaves out what lies outside. Main thread.
#pragma once

#include <vector>

#include "base/result.h"
#include "shell/geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace tulv::shell {

inline constexpr std::string_view kNoNativeWindow = "窗口还没有原生窗口。";

// An empty list leaves nothing of the window drawn or clickable. The X
// server has applied the shape when this returns.
Result<> set_x_shape(GtkWidget* window, const std::vector<Rect>& rects);

// The window's bounding and input rectangles as the X server holds them
// (tests and the benchmark read them back).
struct XShapeRects {
    std::vector<Rect> bounding;
    std::vector<Rect> input;
};
Result<XShapeRects> read_x_shape(GtkWidget* window);

}  // namespace tulv::shell
