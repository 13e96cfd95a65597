#include "os/pointer_linux.h"

#include <X11/Xlib.h>

#include <string>

#include "os/x_errors_linux.h"

namespace tulv::os {
namespace {

class XPointer final : public Pointer {
public:
    explicit XPointer(Display* display) : m_display(display) {}

    Result<PointerReading> read() override {
        Window root_return = 0, child = 0;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned mask = 0;
        // The root window's coordinates are the screen's device pixels,
        // which is what the rest of the program calls physical.
        if (!XQueryPointer(m_display.get(), DefaultRootWindow(m_display.get()), &root_return, &child, &root_x,
                           &root_y, &win_x, &win_y, &mask))
            return fail("无法读取鼠标位置。");
        return PointerReading{root_x, root_y, (mask & Button1Mask) != 0};
    }

private:
    x_errors::DisplayPtr m_display;
};

}  // namespace

Result<std::unique_ptr<Pointer>> open_x_pointer() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("无法连接 X 显示服务器。");
    return std::unique_ptr<Pointer>(std::make_unique<XPointer>(display));
}

Pointers& x_pointers() {
    class XPointers final : public Pointers {
    public:
        Result<std::unique_ptr<Pointer>> open_pointer() override { return open_x_pointer(); }
    };
    static XPointers pointers;
    return pointers;
}

}  // namespace tulv::os
