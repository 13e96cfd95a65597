#include "capture/session.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "capture/context.h"
#include "core/core.h"
#include "shell/main_call.h"
#include "base/clock.h"
#include "base/exception_text.h"
#include "base/runtime.h"
#include "base/threads.h"
#include "capture/capture.h"
#include "capture/windows.h"
#include "commands/window_guards.h"
#include "os/pointer.h"
#include "os/screen_grab.h"
#include "shell/loop.h"
#include "shell/windows.h"

namespace tulv::capture {
namespace {

using nlohmann::json;
namespace w = commands::window_guards;

void log_error(capture::Context& ctx, std::string_view event, json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, event, std::nullopt, std::move(data));
}

// Window work runs on the main thread: at once when already there.
void on_main(capture::Context& ctx, std::function<void()> work) {
    if (threads::is_main_thread()) return work();
    // The flag outlives the application, its record does not.
    ctx.shell.loop.post_to_main([stopping = ctx.stopping, work = std::move(work)] {
        // A loop that outlives the application runs nothing of it.
        if (!stopping()) work();
    });
}

// Main thread.
void destroy_capture_windows(capture::Context& ctx) {
    for (const auto& label : ctx.shell.windows.window_labels()) {
        if (!label.starts_with(w::kCapturePrefix)) continue;
        if (auto gone = ctx.shell.windows.destroy(label); !gone)
            log_error(ctx, "capture_window_close_failed", json{{"label", label}, {"error", gone.error()}});
    }
}

SharedImage image_bytes(const os::GrabbedScreen& grabbed) {
    auto out = std::make_shared<std::string>();
    out->reserve(8 + grabbed.rgba.size());
    for (const std::uint32_t side : {grabbed.width, grabbed.height})
        for (int shift = 0; shift < 32; shift += 8) out->push_back(char((side >> shift) & 0xff));
    out->append(reinterpret_cast<const char*>(grabbed.rgba.data()), grabbed.rgba.size());
    return out;
}

struct Grabbed {
    std::vector<Screenshot> screens;
    std::size_t focus = 0;
    std::shared_ptr<os::ScreenGrabber> frozen;
};

// The cursor in desktop pixels, read on a reader opened for this call;
// none when it cannot be read.
std::optional<std::pair<int, int>> read_cursor(os::Pointers* pointers) {
    if (!pointers) return std::nullopt;
    auto pointer = pointers->open_pointer();
    if (!pointer) return std::nullopt;
    auto reading = (*pointer)->read();
    if (!reading) return std::nullopt;
    return std::pair{reading->x, reading->y};
}

// Blocking: the window system's displays, the cursor and every picture.
Result<Grabbed> grab_displays(const CaptureSources& sources) {
    if (!sources.screens) return fail(std::string(kGrabFailed) + "没有屏幕来源");
    const std::shared_ptr<os::ScreenGrabber> grabber = sources.screens->open_grabber();
    if (!grabber) return fail(std::string(kGrabFailed) + "没有屏幕来源");
    auto monitors = grabber->monitors();
    if (!monitors) return fail(std::string(kGrabFailed) + monitors.error());
    if (monitors->empty()) return fail(std::string(kNoDisplays));
    // The screens stand still first; the pictures then travel to us and
    // the pages at their pace. Without held pictures the grab reads the live
    // screen, as quickly as before.
    (void)grabber->freeze(*monitors);
    const auto cursor = read_cursor(sources.pointers);
    Grabbed out;
    out.frozen = grabber;
    for (const auto& m : *monitors) {
        auto picture = grabber->grab(m);
        if (!picture) return fail(std::string(kGrabFailed) + picture.error());
        out.screens.push_back({image_bytes(*picture), m.x, m.y, std::max<std::uint32_t>(1, m.width),
                               std::max<std::uint32_t>(1, m.height), m.x, m.y, picture->width, picture->height});
    }
    out.focus = display_under(copy_screen_layout(out.screens), cursor);
    return out;
}

std::optional<Selection> preselect(Capture& capture, CaptureMode mode, const Grabbed& grabbed) {
    if (mode == CaptureMode::full) {
        const auto& s = grabbed.screens[grabbed.focus < grabbed.screens.size() ? grabbed.focus : 0];
        return Selection{double(s.x), double(s.y), double(s.width), double(s.height)};
    }
    if (mode != CaptureMode::last) return std::nullopt;
    auto last = capture.last_capture.lock();
    if (!last || !**last) return std::nullopt;
    if ((**last)->layout != copy_screen_layout(grabbed.screens)) return std::nullopt;
    return (**last)->selection;
}

shell::WindowOptions capture_window(std::size_t index, std::string url, const Screenshot& s) {
    auto o = frameless_window(std::string(w::kCapturePrefix) + std::to_string(index), std::move(url), s.pixel_width,
                              s.pixel_height);
    o.resizable = false;
    o.fullscreen_on = shell::PhysicalPosition{int(s.x + std::int64_t(s.width) / 2), int(s.y + std::int64_t(s.height) / 2)};
    return o;
}

// Main thread: one hidden window per display, in display order; the first
// failure stops (the close guard destroys what was made).
Result<> open_windows(capture::Context& ctx, std::uint64_t id, const std::vector<Screenshot>& screens,
                      const std::string& text, const std::optional<Selection>& selection) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& s = screens[i];
        const auto options = capture_window(i, capture_page(id, i, text, selection), s);
        TRY(open_placed_window(ctx.shell.windows, ctx.shell.geometry, options, {s.window_x, s.window_y}, kWindowFailed, kPlaceFailed));
    }
    return {};
}

struct Opened {
    std::uint64_t id = 0;
    std::uint64_t windows = 0;
};

Task<Result<Opened>> open_capture(capture::Context& ctx, CaptureMode mode) {
    auto& capture = ctx.capture;
    std::function<Result<Grabbed>()> job = [sources = capture.sources] { return grab_displays(sources); };
    std::optional<Result<Grabbed>> grabbed;
    try {
        grabbed = co_await blocking(ctx.runtime.blocking_executor(), std::move(job));
    } catch (const std::exception& e) {
        grabbed = fail(std::string(kGrabFailed) + e.what());
    }
    if (!*grabbed) co_return fail(grabbed->error());
    const auto selection = preselect(capture, mode, **grabbed);
    const std::uint64_t id = capture.next_id.fetch_add(1) + 1;
    const std::string text = screens_text(copy_screen_layout((*grabbed)->screens));
    auto screens = (*grabbed)->screens;
    {
        auto session = capture.session.lock();
        if (!session) co_return fail(std::string(kStateBroken));
        **session = CaptureSession{std::nullopt, screens, id, (*grabbed)->focus, 0, std::move((*grabbed)->frozen)};
    }
    std::function<Result<>()> create = [&ctx, id, screens, text, selection] {
        return open_windows(ctx, id, screens, text, selection);
    };
    auto created = co_await shell::call_on_main(ctx.shell.loop, std::move(create));
    if (!created) co_return fail(created.error());
    co_return Opened{id, screens.size()};
}

// Every way out of a start but its success closes what it began, also when
// the task is dropped or unwinds.
class CloseGuard {
public:
    explicit CloseGuard(capture::Context& ctx) : m_ctx(&ctx) {}
    ~CloseGuard() {
        if (m_ctx) close_capture_window(*m_ctx);
    }
    CloseGuard(const CloseGuard&) = delete;
    CloseGuard& operator=(const CloseGuard&) = delete;
    void disarm() { m_ctx = nullptr; }

private:
    capture::Context* m_ctx;
};

}  // namespace

Task<void> take_screen_capture(capture::Context& ctx, CaptureMode mode) {
    if (ctx.update_window.active()) co_return;
    if (ctx.core.capture_in_progress.exchange(true)) co_return;
    CloseGuard guard(ctx);
    auto opened = co_await open_capture(ctx, mode);
    if (!opened) {
        log_error(ctx, "capture_failed", json{{"error", opened.error()}});
        co_return;
    }
    guard.disarm();
    (void)ctx.spawn(capture_watchdog(ctx, opened->id, opened->windows), "capture_watchdog");
}

void close_capture_window(capture::Context& ctx) {
    auto taken = std::make_shared<std::optional<CaptureSession>>();
    if (auto session = ctx.capture.session.lock()) *taken = std::exchange(**session, std::nullopt);
    on_main(ctx, [&ctx, taken] {
        destroy_capture_windows(ctx);
        // The pictures go once no stream answer holds them.
        taken->reset();
        ctx.core.capture_in_progress = false;
    });
}

void finish_capture_session(capture::Context& ctx) {
    std::optional<LastCapture> candidate;
    if (auto session = ctx.capture.session.lock(); session && **session && (**session)->selection)
        candidate = LastCapture{copy_screen_layout((**session)->screens), *(**session)->selection};
    if (candidate)
        if (auto last = ctx.capture.last_capture.lock()) **last = std::move(*candidate);
    close_capture_window(ctx);
}

Task<void> capture_watchdog(capture::Context& ctx, std::uint64_t id, std::uint64_t expected) {
    auto& clock = ctx.capture.clock;
    co_await clock.sleep_until(clock.now() + ctx.capture.ready_limit);
    {
        auto session = ctx.capture.session.lock();
        if (!session || !**session || (**session)->id != id || (**session)->ready >= expected) co_return;
    }
    log_error(ctx, "capture_not_ready", json{{"session", id}});
    close_capture_window(ctx);
}

}  // namespace tulv::capture
