#include "os/screen_grab_linux.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <optional>

#include "base/guarded.h"
#include "os/x_errors_linux.h"
#include "os/x_window_linux.h"

namespace tulv::os {
namespace {

struct ImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// A shared-memory segment attached here and, once attached, to the server.
class SharedSegment {
public:
    SharedSegment(Display* display, std::size_t size) : m_display(display) {
        m_info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (m_info.shmid < 0) return;
        m_info.shmaddr = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
        // Removed at once: the segment lives until both sides detach, and
        // nothing is left behind if we end abruptly.
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        if (m_info.shmaddr == reinterpret_cast<char*>(-1)) {
            m_info.shmaddr = nullptr;
            return;
        }
        m_info.readOnly = False;
        m_attached = XShmAttach(m_display, &m_info) != 0;
        XSync(m_display, False);
        if (x_errors::take(m_display)) m_attached = false;
    }
    ~SharedSegment() {
        if (m_attached) {
            XShmDetach(m_display, &m_info);
            XSync(m_display, False);
        }
        if (m_info.shmaddr) shmdt(m_info.shmaddr);
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    bool attached() const { return m_attached; }
    XShmSegmentInfo* info() { return &m_info; }

private:
    Display* m_display;
    XShmSegmentInfo m_info{};
    bool m_attached = false;
};

int shift_of(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// A pixmap has no visual, so Xlib leaves the masks of its image empty; the
// held pictures are made at the screen's depth, in its default visual.
void take_visual_masks(XImage* image, const Visual* visual) {
    if (image->red_mask || image->green_mask || image->blue_mask) return;
    image->red_mask = visual->red_mask;
    image->green_mask = visual->green_mask;
    image->blue_mask = visual->blue_mask;
}

// The image's pixels as RGBA, whatever its masks; 8-bit channels.
std::vector<std::uint8_t> to_rgba(XImage* image) {
    const auto w = static_cast<std::size_t>(image->width), h = static_cast<std::size_t>(image->height);
    std::vector<std::uint8_t> out(w * h * 4);
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    const bool plain32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                         image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* dst = out.data() + y * w * 4;
        if (plain32) {
            // The common case, BGRX in memory: copied without XGetPixel.
            const auto* src = reinterpret_cast<const std::uint8_t*>(image->data) + y * image->bytes_per_line;
            for (std::size_t x = 0; x < w; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
            continue;
        }
        for (std::size_t x = 0; x < w; ++x, dst += 4) {
            const unsigned long p = XGetPixel(image, int(x), int(y));
            const auto channel = [&](unsigned long mask, int shift) {
                const unsigned long max = mask >> shift;
                return static_cast<std::uint8_t>(max ? ((p & mask) >> shift) * 255 / max : 0);
            };
            dst[0] = channel(image->red_mask, rs);
            dst[1] = channel(image->green_mask, gs);
            dst[2] = channel(image->blue_mask, bs);
            dst[3] = 255;
        }
    }
    return out;
}

// A monitor's held picture and the window showing it.
struct Cover {
    Monitor monitor;
    Pixmap picture = 0;
    Window window = 0;
};

// Where a grab reads: the root at the monitor's place, or a held picture.
struct Source {
    Drawable drawable = 0;
    int x = 0;
    int y = 0;
};

// The grabber's X connection and what it holds on the server.
struct Link {
    // Closing the connection also ends the covers the server still holds.
    x_errors::DisplayPtr display;
    bool shm = false;
    // One per frozen monitor, in the monitors' order; empty once thawed.
    std::vector<std::optional<Cover>> covers;
};

class XGrabber final : public ScreenGrabber {
public:
    Result<std::vector<Monitor>> monitors() override {
        auto link = m_link.lock_ignoring_poison();
        Display* display = TRY(open(*link));
        int count = 0;
        XRRMonitorInfo* found = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        if (!found) return fail("XRandR 没有列出显示器");
        std::vector<Monitor> out;
        for (int i = 0; i < count; ++i) {
            const auto& m = found[i];
            Monitor monitor;
            if (char* name = m.name != None ? XGetAtomName(display, m.name) : nullptr) {
                monitor.name = name;
                XFree(name);
            }
            monitor.x = m.x;
            monitor.y = m.y;
            monitor.width = static_cast<std::uint32_t>(std::max(0, m.width));
            monitor.height = static_cast<std::uint32_t>(std::max(0, m.height));
            monitor.primary = m.primary != 0;
            out.push_back(std::move(monitor));
        }
        XRRFreeMonitors(found);
        // A server where nobody chose a primary output (Xvfb, a bare X
        // session) marks no monitor: like GDK, count the first one as the
        // primary, where the desktop's panels start.
        if (!out.empty() && !primary_monitor(out)) out.front().primary = true;
        return out;
    }

    Result<std::optional<Area>> window_area(std::uint64_t window) override {
        auto link = m_link.lock_ignoring_poison();
        Display* display = TRY(open(*link));
        (void)x_errors::take(display);
        const auto frame = x_window::frame_of(display, static_cast<Window>(window), DefaultRootWindow(display));
        XSync(display, False);
        if (x_errors::take(display) || !frame) return std::optional<Area>{};
        return std::optional<Area>{Area{frame->left, frame->top, frame->right, frame->bottom}};
    }

    Result<GrabbedScreen> grab(const Monitor& monitor) override {
        auto link = m_link.lock_ignoring_poison();
        Display* display = TRY(open(*link));
        if (monitor.width == 0 || monitor.height == 0) return fail("显示器大小为 0");
        (void)x_errors::take(display);
        GrabbedScreen out;
        out.x = monitor.x;
        out.y = monitor.y;
        out.width = monitor.width;
        out.height = monitor.height;
        // A held picture is read from its own corner.
        Source source{DefaultRootWindow(display), monitor.x, monitor.y};
        for (const auto& cover : link->covers)
            if (cover && cover->monitor == monitor) source = {cover->picture, 0, 0};
        if (auto shared = link->shm ? grab_shared(*link, display, monitor, source) : std::nullopt) {
            out.rgba = std::move(*shared);
            return out;
        }
        std::unique_ptr<XImage, ImageDestroy> image(XGetImage(display, source.drawable, source.x, source.y,
                                                              monitor.width, monitor.height, AllPlanes, ZPixmap));
        XSync(display, False);
        if (x_errors::take(display) || !image) return fail("X 服务器没有给出屏幕图像");
        take_visual_masks(image.get(), DefaultVisual(display, DefaultScreen(display)));
        out.rgba = to_rgba(image.get());
        return out;
    }

    Result<> freeze(const std::vector<Monitor>& monitors) override {
        auto link = m_link.lock_ignoring_poison();
        Display* display = TRY(open(*link));
        (void)x_errors::take(display);
        for (std::size_t i = 0; i < link->covers.size(); ++i) remove_cover(*link, display, i);
        link->covers.clear();
        const Window root = DefaultRootWindow(display);
        const int screen = DefaultScreen(display);
        XGCValues values{};
        // The windows' pixels as shown, not the bare root's.
        values.subwindow_mode = IncludeInferiors;
        GC gc = XCreateGC(display, root, GCSubwindowMode, &values);
        for (const auto& monitor : monitors) {
            if (monitor.width == 0 || monitor.height == 0) {
                link->covers.emplace_back();
                continue;
            }
            Cover cover{monitor, XCreatePixmap(display, root, monitor.width, monitor.height,
                                               unsigned(DefaultDepth(display, screen))), 0};
            // The copy stays in the server: no pixel travels to us before the
            // screen stands still.
            XCopyArea(display, root, cover.picture, gc, monitor.x, monitor.y, monitor.width, monitor.height, 0, 0);
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixmap = cover.picture;
            cover.window = XCreateWindow(display, root, monitor.x, monitor.y, monitor.width, monitor.height, 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixmap, &attributes);
            XMapRaised(display, cover.window);
            link->covers.emplace_back(cover);
        }
        XFreeGC(display, gc);
        XSync(display, False);
        if (x_errors::take(display)) {
            for (std::size_t i = 0; i < link->covers.size(); ++i) remove_cover(*link, display, i);
            link->covers.clear();
            return fail("X 服务器没有留住屏幕图像");
        }
        return {};
    }

    void thaw(std::size_t index) override {
        auto link = m_link.lock_ignoring_poison();
        if (!link->display || index >= link->covers.size()) return;
        remove_cover(*link, link->display.get(), index);
        // Gone for every client once this returns, as a freeze is shown
        // once it returns: a flush alone leaves the order to the server.
        XSync(link->display.get(), False);
    }

private:
    static Result<Display*> open(Link& link) {
        if (!link.display) {
            link.display.reset(XOpenDisplay(nullptr));
            if (!link.display) return fail("无法连接 X 显示");
            x_errors::quiet(link.display.get());
            link.shm = XShmQueryExtension(link.display.get()) != 0;
        }
        return link.display.get();
    }

    // Through shared memory; none when the server will not share (a remote
    // display), and then this connection stops trying.
    static std::optional<std::vector<std::uint8_t>> grab_shared(Link& link, Display* display, const Monitor& monitor,
                                                                const Source& source) {
        const int screen = DefaultScreen(display);
        XShmSegmentInfo info{};
        std::unique_ptr<XImage, ImageDestroy> image(XShmCreateImage(display, DefaultVisual(display, screen),
                                                                    DefaultDepth(display, screen), ZPixmap, nullptr,
                                                                    &info, monitor.width, monitor.height));
        if (!image) return std::nullopt;
        SharedSegment segment(display, std::size_t(image->bytes_per_line) * image->height);
        if (!segment.attached()) {
            link.shm = false;
            return std::nullopt;
        }
        image->data = segment.info()->shmaddr;
        image->obdata = reinterpret_cast<char*>(segment.info());
        const bool got = XShmGetImage(display, source.drawable, image.get(), source.x, source.y, AllPlanes);
        XSync(display, False);
        std::optional<std::vector<std::uint8_t>> out;
        if (got && !x_errors::take(display)) {
            take_visual_masks(image.get(), DefaultVisual(display, screen));
            out = to_rgba(image.get());
        }
        // The segment's memory is not Xlib's to free.
        image->data = nullptr;
        return out;
    }

    static void remove_cover(Link& link, Display* display, std::size_t index) {
        auto& cover = link.covers[index];
        if (!cover) return;
        if (cover->window) XDestroyWindow(display, cover->window);
        if (cover->picture) XFreePixmap(display, cover->picture);
        cover.reset();
    }

    // Held through every call, so it also serialises the use of the connection.
    Guarded<Link> m_link;
};

}  // namespace

std::unique_ptr<ScreenGrabber> create_x_screen_grabber() { return std::make_unique<XGrabber>(); }

ScreenGrabbers& x_screen_grabbers() {
    class XScreenGrabbers final : public ScreenGrabbers {
    public:
        std::unique_ptr<ScreenGrabber> open_grabber() override { return create_x_screen_grabber(); }
    };
    static XScreenGrabbers grabbers;
    return grabbers;
}

}  // namespace tulv::os
