// The screenshot tool's managed state and the arithmetic its commands share.
//
// `Capture` holds the open capture session (every display's picture with its
// place on the desktop), the pins kept on screen, the layout and selection of
// the last capture that ended with an output, and one id counter that
// sessions and pins draw from. Each member has its own lock and no routine
// holds two of them at once. Whether a capture runs is `AppCore`'s
// `capture_in_progress` flag, which the quiet watcher and the update read.
//
// Pictures are shared, never copied: the session and the pins hold them
// behind `shared_ptr`, the image routes take a reference under the lock and
// copy into their answer after it.
//
// The functions below are pure; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/wake.h"
#include "capture/sources.h"

namespace tulv::os {
class ScreenGrabber;
}

namespace tulv::capture {

inline constexpr std::string_view kStateBroken = "截图状态异常。";
inline constexpr std::string_view kSessionOver = "截图已经结束。";
inline constexpr std::string_view kNoScreens = "没有截图。";
inline constexpr std::string_view kOutsideScreens = "选区超出了截图。";
inline constexpr std::string_view kNoSelection = "还没有选区。";
inline constexpr std::string_view kPinsBroken = "贴图状态异常。";
inline constexpr std::string_view kBadPinSize = "贴图大小无效。";
inline constexpr std::string_view kTextsMissing = "截图文案还没有就绪。";

// A pin's window size in physical pixels, each side.
inline constexpr std::uint32_t kPinSmallest = 16;
inline constexpr std::uint32_t kPinLargest = 16'384;
inline constexpr std::size_t kPinLimit = 8;

// A rectangle in desktop pixels (the space of the displays' positions).
struct Selection {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Selection&) const = default;
};

// One display's picture: the rendered-image layout (width and height as
// unsigned 32-bit little-endian, then RGBA rows from the top, alpha 255).
using SharedImage = std::shared_ptr<const std::string>;

struct Screenshot {
    SharedImage image;
    // The display as the window system reports it; a side of 0 is taken as 1.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    // Where its capture window goes: the display's own position.
    std::int32_t window_x = 0;
    std::int32_t window_y = 0;
    // The picture's size as grabbed (normally the display's size); also the
    // capture window's size.
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
};

struct ScreenLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    bool operator==(const ScreenLayout&) const = default;
};

struct LastCapture {
    std::vector<ScreenLayout> layout;
    Selection selection;
};

struct CaptureSession {
    std::optional<Selection> selection;
    std::vector<Screenshot> screens;
    std::uint64_t id = 0;
    // The display under the cursor when the capture was taken (0 when none).
    std::size_t focus = 0;
    // `capture_ready` calls received, repeats included.
    std::uint64_t ready = 0;
    // Holds the displays' pictures shown over them from the grab until each
    // window has painted its page; dropping it removes what is still shown.
    std::shared_ptr<os::ScreenGrabber> frozen;
};

// The sending end of a pin's ready signal: firing it, or dropping it (the
// pin left the list), ends the opener's wait.
class ReadySignal {
public:
    explicit ReadySignal(std::shared_ptr<WakeAll> wake) : m_wake(std::move(wake)) {}
    ~ReadySignal() { fire(); }
    ReadySignal(ReadySignal&& other) noexcept : m_wake(std::move(other.m_wake)) {}
    ReadySignal& operator=(ReadySignal&& other) noexcept {
        if (this != &other) {
            fire();
            m_wake = std::move(other.m_wake);
        }
        return *this;
    }
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;

    void fire() {
        if (auto wake = std::move(m_wake)) wake->notify_all();
    }

private:
    std::shared_ptr<WakeAll> m_wake;
};

struct Pin {
    std::optional<ReadySignal> ready_signal;
    SharedImage image;
    std::uint64_t id = 0;
};

struct Capture {
    explicit Capture(CaptureSources sources = {}, WaitClock& clock = steady_wait_clock());

    Guarded<std::optional<LastCapture>> last_capture;
    Guarded<std::optional<CaptureSession>> session;
    Guarded<std::vector<Pin>> pins;
    std::atomic<std::uint64_t> next_id{0};

    const CaptureSources sources;
    // The watchdog's wait and the clipboard's pauses; tests give a clock
    // they run on by hand.
    WaitClock& clock;
    std::chrono::steady_clock::duration ready_limit = std::chrono::seconds(20);
    std::chrono::steady_clock::duration pin_ready_limit = std::chrono::seconds(3);
    // The clipboard's attempts and the pause before each retry.
    int clipboard_attempts = 8;
    std::chrono::milliseconds clipboard_pause{40};
};

std::vector<ScreenLayout> copy_screen_layout(const std::vector<Screenshot>& screens);

// "x,y,w,h,pw,ph" per display, joined with "_".
std::string screens_text(const std::vector<ScreenLayout>& layout);

// A number as the shortest text that reads back to it, without exponent and
// without a fraction when whole ("100", "12.5", "-1920").
std::string shortest_number(double value);

// The capture page's address for one display.
std::string capture_page(std::uint64_t session, std::size_t screen, const std::string& screens,
                         const std::optional<Selection>& selection);

// Index of the first display that holds the point (half-open), else 0.
std::size_t display_under(const std::vector<ScreenLayout>& layout, std::optional<std::pair<int, int>> point);

// The selection `capture_remember` stores: finite, positive, and inside the
// displays' bounding box with half a pixel to spare ("选区超出了截图。").
Result<Selection> check_selection(const std::vector<Screenshot>& screens, Selection selection);

// A pin window's place and size in physical pixels.
struct PinRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const PinRect&) const = default;
};

// The display a pin belongs to: the first holding the selection's top-left
// corner, else the one it overlaps most (the later one among equals).
Result<std::size_t> pin_display(const std::vector<Screenshot>& screens, const Selection& selection);
PinRect pin_rect(const Screenshot& display, const Selection& selection);

// `pin_zoom`: the window's new place and size keeping the anchor (a point
// of the window, physical pixels from its corner) where it is on the screen.
struct ZoomRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double anchor_x = 0;
    double anchor_y = 0;
};
Result<> check_zoom(const ZoomRequest& zoom);
// Nothing when the old size has a side of 0 (nothing to keep in place).
std::optional<PinRect> zoomed_rect(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                                   const ZoomRequest& zoom);

// Halves away from zero, saturating at the type's ends, NaN as 0.
std::int32_t round_to_i32(double value);
std::uint32_t round_to_side(double value);

}  // namespace tulv::capture
