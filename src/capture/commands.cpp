#include "capture/commands.h"

#include <nlohmann/json.hpp>

#include "capture/context.h"
#include "core/core.h"
#include "capture/capture.h"
#include "capture/outputs.h"
#include "capture/pins.h"
#include "capture/session.h"
#include "commands/spec.h"
#include "os/screen_grab.h"
#include "shell/pages.h"
#include "shell/windows.h"

namespace tulv::capture {
namespace {

using namespace commands;
namespace w = window_guards;

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&capture_texts>("capture_texts", Gate::signed_in_only, own_window_check()),
    in_place<&capture_ready>("capture_ready", Gate::signed_in_only, own_window_check()),
    in_place<&capture_sync, Arg<"state", nlohmann::json>>("capture_sync", Gate::signed_in_only, own_window_check()),
    in_place<&capture_remember, Arg<"x", double>, Arg<"y", double>, Arg<"width", double>, Arg<"height", double>>(
        "capture_remember", Gate::signed_in_only, own_window_check()),
    in_place<&capture_cancel>("capture_cancel", Gate::signed_in_only, own_window_check()),
    as_task<&capture_to_clipboard, Arg<"body", RawBody>>(
        "capture_to_clipboard", Gate::signed_in_only, own_window_check()),
    as_task<&capture_to_file, Arg<"body", RawBody>>("capture_to_file", Gate::signed_in_only, own_window_check()),
    as_task<&capture_open_with, Arg<"body", RawBody>>("capture_open_with", Gate::signed_in_only, own_window_check()),
    as_task<&capture_to_pin, Arg<"body", RawBody>>("capture_to_pin", Gate::signed_in_only, own_window_check()),
    in_place<&pin_ready>("pin_ready", Gate::signed_in_only, own_window_check()),
    in_place<&pin_drag>("pin_drag", Gate::signed_in_only, own_window_check()),
    in_place<&pin_zoom, Arg<"width", std::uint32_t>, Arg<"height", std::uint32_t>, Arg<"anchorX", double>,
             Arg<"anchorY", double>>("pin_zoom", Gate::signed_in_only, own_window_check()),
    in_place<&pin_close>("pin_close", Gate::signed_in_only, own_window_check()),
};
// clang-format on

// The display's frozen picture stays over it until its window shows the
// page: a hidden page runs no animation frames, so the second frame after
// the window was shown comes after the page was painted on screen. Taking
// the picture away sooner would show the live desktop or a black window for
// a moment. A window that never paints keeps the picture until the session
// ends (the weak hold: an ended session's pictures are already gone).
void thaw_when_painted(shell::Pages& pages, const std::string& label, std::weak_ptr<os::ScreenGrabber> frozen,
                       std::uint64_t index) {
    if (frozen.expired()) return;
    constexpr std::string_view kTwoFrames =
        "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
    pages.evaluate_script(label, std::string(kTwoFrames), [frozen = std::move(frozen), index](Result<std::string>) {
        if (const auto held = frozen.lock()) held->thaw(static_cast<std::size_t>(index));
    });
}

}  // namespace

Result<nlohmann::json> capture_texts(const commands::Call& call) {
    TRY(w::require_capture_window(call.label));
    const auto missing = [] { return fail(std::string(kTextsMissing)); };
    auto& catalogue = call.context<capture::Context>().core.catalogue.state;
    std::optional<std::string> tag;
    if (auto locale = catalogue.locale.lock()) tag = **locale;
    if (!tag) return missing();
    auto texts = nlohmann::json::object();
    {
        auto messages = catalogue.messages.lock();
        if (!messages) return missing();
        const auto found = (**messages).find(*tag);
        if (found == (**messages).end()) return missing();
        for (const auto& [key, text] : found->second)
            if (key.starts_with("capture.")) texts[key] = text;
    }
    if (texts.empty()) return missing();
    return texts;
}

Result<> capture_ready(const commands::Call& call) {
    auto& ctx = call.context<capture::Context>();
    const auto index = TRY(w::require_capture_window(call.label));
    std::size_t focus = 0;
    std::weak_ptr<os::ScreenGrabber> frozen;
    {
        auto session = ctx.capture.session.lock();
        if (!session) return fail(std::string(kStateBroken));
        if (!**session) return fail(std::string(kSessionOver));
        (**session)->ready += 1;
        focus = (**session)->focus;
        frozen = (**session)->frozen;
    }
    TRY(ctx.shell.windows.show(call.label));
    if (index == focus) TRY(ctx.shell.windows.focus(call.label));
    thaw_when_painted(ctx.shell.pages, call.label, std::move(frozen), index);
    return {};
}

// The state is the capture windows' own, handed to the others as it came: a
// free value by nature, not a record of this program.
Result<> capture_sync(const commands::Call& call, nlohmann::json state) {
    TRY(w::require_capture_window(call.label));
    auto& ctx = call.context<capture::Context>();
    const std::string payload = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const auto& label : ctx.shell.windows.window_labels())
        if (label.starts_with(w::kCapturePrefix) && label != call.label) ctx.shell.pages.emit_to(label, "capture-sync", payload);
    return {};
}

Result<> capture_remember(const commands::Call& call, double x, double y, double width, double height) {
    TRY(w::require_capture_window(call.label));
    auto session = call.context<capture::Context>().capture.session.lock();
    if (!session) return fail(std::string(kStateBroken));
    if (!**session) return fail(std::string(kSessionOver));
    (**session)->selection = TRY(check_selection((**session)->screens, {x, y, width, height}));
    return {};
}

Result<> capture_cancel(const commands::Call& call) {
    TRY(w::require_capture_window(call.label));
    close_capture_window(call.context<capture::Context>());
    return {};
}

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::capture
