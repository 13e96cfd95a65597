#include "app/commands.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/contexts.h"
#include "characters/ambient.h"
#include "shell/config.h"
#include "shell/shell.h"
#include "core/state.h"
#include "commands/spec.h"
#include "commands/window_guards.h"
#include "log/client_log.h"

namespace tulv::app {
namespace {

using namespace commands;

// What the pet's player logs for a clip it could not load, and for one whose
// element failed while it played.
constexpr std::string_view kClipFailures[] = {"load_failed", "media_error"};

Result<core::AppSnapshot> get_snapshot(const Call& call) { return core::read_state(call.context<App>().core()); }

// The website's home page, or one of its two named pages (names compared exactly).
Result<std::string> website_address(const std::optional<std::string>& page) {
    const std::string home(shell::config::kWebsite);
    if (!page) return home;
    if (*page == "terms" || *page == "privacy") return home + "/" + *page + ".html";
    return fail("未知的官网页面。");
}

// The browser's own error is not shown: the player can do nothing with it.
Result<> open_website(const Call& call, std::optional<std::string> page) {
    const auto address = TRY(website_address(page));
    if (!call.context<App>().shell().open_external(address)) return fail("无法打开系统默认浏览器。");
    return {};
}

Result<> open_discord(const Call& call) {
    if (!call.context<App>().shell().open_external(shell::config::kCommunityInvite))
        return fail("无法打开系统默认浏览器。");
    return {};
}

// Any window may put a text on the clipboard; the shell says why it could not.
Result<> copy_text(const Call& call, std::string text) { return call.context<App>().shell().put_clipboard_text(text); }

// A page's own log line, written to the program's log with the window's label.
// The pet's player reports there, among the rest, a clip that did not play:
// when that is her ambient clip, its cached copy may be damaged, and it is
// fetched once more.
Result<> log_client_event(const Call& call, log::LogModule module, log::LogLevel level, std::string event,
                          std::optional<std::string> request_id, nlohmann::json data) {
    auto& app = call.context<App>();
    const bool clip_failed = call.label == window_guards::kPet && module == log::LogModule::player && request_id &&
                             std::ranges::find(kClipFailures, event) != std::end(kClipFailures);
    std::optional<std::string> clip = clip_failed ? request_id : std::nullopt;
    TRY(log::client_log::write_client_event(app.core().logger, call.label, module, level, event, std::move(request_id),
                                            std::move(data)));
    if (clip) characters::ambient::refetch_damaged_clip(*app.contexts().characters, *clip);
    return {};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&get_snapshot>(
        "get_snapshot", Gate::update_list, any_window()),
    in_place<&open_website, Arg<"page", std::optional<std::string>>>(
        "open_website", Gate::update_list, windows(window_guards::kGamePetUpdateLogin)),
    in_place<&open_discord>(
        "open_discord", Gate::signed_in_only, windows(window_guards::kGameOnly)),
    in_place<&copy_text, Arg<"text", std::string>>(
        "copy_text", Gate::signed_in_only, any_window()),
    in_place<&log_client_event, Arg<"module", log::LogModule>, Arg<"level", log::LogLevel>, Arg<"event", std::string>,
             Arg<"requestId", std::optional<std::string>>, Arg<"data", nlohmann::json>>(
        "log_client_event", Gate::update_list, app_windows(log::client_log::kInvalidClientLog)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::app
