// The X11 screen grab against the test's X server: the monitors XRandR
// lists, and the pixels of a window another client drew, at their place.
#include "os/screen_grab_linux.h"

#include <gtest/gtest.h>

#include "support/xlib.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "os/x_errors_linux.h"
#include "shell/private_display.h"
#include "support/program.h"

namespace tulv::os {
namespace {

using namespace std::chrono_literals;

struct DisplayClose {
    void operator()(Display* d) const {
        x_errors::forget(d);
        XCloseDisplay(d);
    }
};

// A borderless window of one colour that the window manager leaves alone,
// shown once the server says it is mapped and exposed.
class PaintedWindow {
public:
    PaintedWindow(int x, int y, unsigned w, unsigned h, unsigned long rgb) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        Display* d = m_display.get();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        m_window = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 24, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(d, m_window);
        // The server's own events say the window is on screen and painted.
        for (bool mapped = false, exposed = false; !(mapped && exposed);) {
            XEvent event;
            XNextEvent(d, &event);
            mapped = mapped || event.type == MapNotify;
            exposed = exposed || event.type == Expose;
        }
        XSync(d, False);
    }
    ~PaintedWindow() {
        if (m_display) XDestroyWindow(m_display.get(), m_window);
    }
    bool shown() const { return m_display != nullptr; }

private:
    std::unique_ptr<Display, DisplayClose> m_display;
    Window m_window = 0;
};

TEST(ScreenGrab, CopiesWhatAnotherClientDrew) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    const auto grabber = create_x_screen_grabber();
    const auto monitors = grabber->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    const Monitor& monitor = (*monitors)[primary_monitor(*monitors).value_or(0)];
    ASSERT_GE(monitor.width, 200u);
    ASSERT_GE(monitor.height, 150u);

    const int left = monitor.x + 40, top = monitor.y + 30;
    PaintedWindow painted(left, top, 120, 80, 0x3366cc);
    ASSERT_TRUE(painted.shown());
    const auto screen = grabber->grab(monitor);
    ASSERT_TRUE(screen) << screen.error();
    ASSERT_EQ(screen->width, monitor.width);
    ASSERT_EQ(screen->height, monitor.height);
    ASSERT_EQ(screen->rgba.size(), std::size_t(monitor.width) * monitor.height * 4);
    EXPECT_EQ(screen->x, monitor.x);
    EXPECT_EQ(screen->y, monitor.y);
    const auto pixel = [&](int x, int y) {
        const std::size_t at = (std::size_t(y - monitor.y) * monitor.width + std::size_t(x - monitor.x)) * 4;
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", screen->rgba[at], screen->rgba[at + 1], screen->rgba[at + 2],
                      screen->rgba[at + 3]);
        return std::string(text);
    };
    // Every corner of the window, and its middle.
    for (const auto& [x, y] : {std::pair{left, top}, {left + 119, top}, {left, top + 79}, {left + 119, top + 79}, {left + 60, top + 40}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(pixel(x, y), "3366ccff");
    }
    // Just outside it is not the window.
    EXPECT_NE(pixel(left - 1, top), "3366ccff");
    EXPECT_NE(pixel(left + 120, top + 79), "3366ccff");
}

// The held pictures shown over the monitors (override-redirect windows of a
// whole monitor), as another client sees them.
int covers_over(Display* d, const Monitor& m) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return -1;
    int out = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.x == m.x && a.y == m.y && unsigned(a.width) == m.width && unsigned(a.height) == m.height)
            ++out;
    }
    if (children) XFree(children);
    return out;
}

// The screen as another client reads it at one desktop point.
unsigned long shown_at(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Frozen, the monitor keeps showing what was there and its grab reads that,
// although the window has gone meanwhile; thawed or with the grabber gone,
// the live screen is back.
TEST(ScreenGrab, AFrozenMonitorShowsAndGrabsThePictureOfTheMoment) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // Covers are counted over the whole monitor: on the shared display
    // another test's full-screen window would count too.
    ASSERT_TRUE(testing::use_own_display()) << "Xvfb did not start";
    std::unique_ptr<Display, DisplayClose> observer(XOpenDisplay(nullptr));
    ASSERT_TRUE(observer);
    // The covers go on the grabber's own connection: one listed here may be
    // gone by the time its attributes are asked for, which Xlib's default
    // handler would take for a reason to end the test program.
    os::x_errors::quiet(observer.get());
    auto grabber = create_x_screen_grabber();
    const auto monitors = grabber->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    const Monitor monitor = (*monitors)[primary_monitor(*monitors).value_or(0)];
    const int left = monitor.x + 40, top = monitor.y + 30;
    {
        PaintedWindow painted(left, top, 120, 80, 0x3366cc);
        ASSERT_TRUE(painted.shown());
        ASSERT_TRUE(grabber->freeze({monitor}));
        EXPECT_EQ(covers_over(observer.get(), monitor), 1);
    }
    XSync(observer.get(), False);
    EXPECT_EQ(shown_at(observer.get(), left + 60, top + 40), 0x3366ccu);
    const auto screen = grabber->grab(monitor);
    ASSERT_TRUE(screen) << screen.error();
    const std::size_t at = (std::size_t(30 + 40) * monitor.width + 40 + 60) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(screen->rgba.begin() + long(at), screen->rgba.begin() + long(at) + 4)),
              (std::vector<std::uint8_t>{0x33, 0x66, 0xcc, 0xff}));

    grabber->thaw(0);
    XSync(observer.get(), False);
    EXPECT_EQ(covers_over(observer.get(), monitor), 0);
    EXPECT_NE(shown_at(observer.get(), left + 60, top + 40), 0x3366ccu);

    ASSERT_TRUE(grabber->freeze({monitor}));
    EXPECT_EQ(covers_over(observer.get(), monitor), 1);
    grabber.reset();
    // The server takes a closed connection's windows down when it notices
    // the close, after any request of another client it is serving.
    EXPECT_TRUE(testing::wait_until([&] { return covers_over(observer.get(), monitor) == 0; }, 10s));
}

TEST(ScreenGrab, AZeroSizedMonitorIsRefused) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    const auto grabber = create_x_screen_grabber();
    EXPECT_FALSE(grabber->grab(Monitor{"none", 0, 0, 0, 0, true}));
}

}  // namespace
}  // namespace tulv::os
