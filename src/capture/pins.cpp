#include "capture/pins.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "capture/context.h"
#include "capture/capture.h"
#include "shell/main_call.h"
#include "capture/outputs.h"
#include "capture/rendered_image.h"
#include "capture/session.h"
#include "capture/windows.h"
#include "commands/args.h"
#include "commands/call.h"
#include "commands/window_guards.h"
#include "shell/loop.h"
#include "shell/window_geometry.h"
#include "shell/windows.h"

namespace tulv::capture {
namespace {

namespace w = commands::window_guards;

std::string pin_label(std::uint64_t id) { return std::string(w::kPinPrefix) + std::to_string(id); }

// Main thread. Resizable for the core's own zoom: the shell holds a window
// the user cannot resize at its first size. Without a frame the player has
// no edge to resize it by.
Result<> build_pin_window(capture::Context& ctx, std::uint64_t id, const PinRect& rect) {
    auto options = frameless_window(pin_label(id), "index.html?view=pin&id=" + std::to_string(id), rect.width,
                                    rect.height);
    options.resizable = true;
    return open_placed_window(ctx.shell.windows, ctx.shell.geometry, options, {rect.x, rect.y}, kPinWindowFailed, kPinPlaceFailed);
}

Result<PinRect> place_of_selection(Capture& capture) {
    auto session = capture.session.lock();
    if (!session) return fail(std::string(kStateBroken));
    const auto& open = **session;
    if (!open) return fail(std::string(kSessionOver));
    if (!open->selection) return fail(std::string(kNoSelection));
    const auto index = TRY(pin_display(open->screens, *open->selection));
    return pin_rect(open->screens[index], *open->selection);
}

// Appends the pin; the oldest beyond the limit leaves at once. Answers the
// evicted pin's id, when one went.
Result<std::optional<std::uint64_t>> add_pin(Capture& capture, Pin pin) {
    std::optional<Pin> evicted;
    {
        auto pins = capture.pins.lock();
        if (!pins) return fail(std::string(kPinsBroken));
        (**pins).push_back(std::move(pin));
        if ((**pins).size() > kPinLimit) {
            evicted = std::move((**pins).front());
            (**pins).erase((**pins).begin());
        }
    }
    // Dropped outside the lock: its signal ends its opener's wait.
    if (!evicted) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{evicted->id};
}

}  // namespace

Task<Result<>> capture_to_pin(commands::Call call, commands::RawBody body) {
    if (auto window = w::require_capture_window(call.label); !window) co_return fail(window.error());
    if (auto raw = read_rendered_body(body.kind, body.bytes); !raw) co_return fail(raw.error());
    SharedImage image = std::make_shared<const std::string>(std::move(body.bytes));
    if (auto decoded = decode_rendered_image(*image); !decoded) co_return fail(decoded.error());
    auto& ctx = call.context<capture::Context>();
    auto& capture = ctx.capture;
    auto rect = place_of_selection(capture);
    if (!rect) co_return fail(rect.error());

    const std::uint64_t id = capture.next_id.fetch_add(1) + 1;
    auto wake = std::make_shared<WakeAll>();
    // Listening before the pin exists: a ready signal fired at once is kept.
    auto ticket = wake->listen(co_await asio::this_coro::executor);
    auto evicted = add_pin(capture, Pin{ReadySignal(wake), image, id});
    if (!evicted) co_return fail(evicted.error());
    if (*evicted)
        ctx.shell.loop.post_to_main([&ctx, label = pin_label(**evicted)] {
            // A window already gone is no failure.
            (void)ctx.shell.windows.destroy(label);
        });

    std::function<Result<>()> build = [&ctx, id, place = *rect] { return build_pin_window(ctx, id, place); };
    auto built = co_await shell::call_on_main(ctx.shell.loop, std::move(build));
    if (auto logged = log_capture_output(ctx, "pin", std::move(built)); !logged) co_return logged;
    (void)co_await ticket->wait(capture.pin_ready_limit);
    finish_capture_session(ctx);
    co_return Result<>{};
}

Result<> pin_ready(const commands::Call& call) {
    auto& ctx = call.context<capture::Context>();
    const auto id = TRY(w::require_pin_window(call.label));
    TRY(ctx.shell.windows.show(call.label));
    TRY(ctx.shell.windows.focus(call.label));
    std::optional<ReadySignal> signal;
    {
        auto pins = ctx.capture.pins.lock();
        if (!pins) return fail(std::string(kPinsBroken));
        for (auto& pin : **pins)
            if (pin.id == id) {
                signal = std::exchange(pin.ready_signal, std::nullopt);
                break;
            }
    }
    if (signal) signal->fire();
    return {};
}

Result<> pin_drag(const commands::Call& call) {
    TRY(w::require_pin_window(call.label));
    return call.context<capture::Context>().shell.geometry.begin_drag(call.label);
}

Result<> pin_zoom(const commands::Call& call, std::uint32_t width, std::uint32_t height, double anchor_x,
                  double anchor_y) {
    TRY(w::require_pin_window(call.label));
    const ZoomRequest zoom{width, height, anchor_x, anchor_y};
    TRY(check_zoom(zoom));
    auto& ctx = call.context<capture::Context>();
    const auto at = TRY(ctx.shell.geometry.outer_position(call.label));
    const auto size = TRY(ctx.shell.geometry.inner_size(call.label));
    const auto next = zoomed_rect(at.x, at.y, std::uint32_t(std::max(0, size.width)),
                                  std::uint32_t(std::max(0, size.height)), zoom);
    if (!next) return {};
    TRY(ctx.shell.geometry.set_size(call.label, {int(next->width), int(next->height)}));
    return ctx.shell.geometry.set_position(call.label, {next->x, next->y});
}

Result<> pin_close(const commands::Call& call) {
    TRY(w::require_pin_window(call.label));
    return call.context<capture::Context>().shell.windows.destroy(call.label);
}

void forget_pin(capture::Context& ctx, std::uint64_t id) {
    std::vector<Pin> gone;
    {
        auto pins = ctx.capture.pins.lock();
        if (!pins) return;
        auto& list = **pins;
        for (auto it = list.begin(); it != list.end();) {
            if (it->id == id) {
                gone.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace tulv::capture
