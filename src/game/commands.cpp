#include "game/commands.h"

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "core/core.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/run_delivery.h"
#include "game/snapshot.h"
#include "game/subscription.h"
#include "game/wiring.h"
#include "net/service_context.h"
#include "net/service_call.h"

namespace tulv::game {
namespace {

using namespace commands;
namespace w = window_guards;

constexpr std::array<std::string_view, 6> kOpenPages = {"her", "tasks", "memory", "friends", "community", "settings"};
constexpr std::array<std::string_view, 3> kOpenWindows = {"pet", "chat", "onboarding"};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Why no character can be named: the state could not be read, or the
// player has chosen none yet.
enum class CharacterError { unreadable, none_chosen };

KindedResult<std::string, CharacterError> current_character(core::AppCore& core) {
    auto state = core.state.lock();
    if (!state) return fail(CharacterError::unreadable, std::string(kNoCurrentReadable));
    if (!(*state)->characterId) return fail(CharacterError::none_chosen, std::string(kChooseFirst));
    return *(*state)->characterId;
}

Result<> game_connect_command(const Call& call) {
    auto& ctx = call.context<Context>();
    auto character = current_character(ctx.core);
    if (!character) return fail(std::move(character.error().text));
    const auto identity = TRY(ctx.core.session.verified_account_identity());
    return game_connect(ctx.game, identity.account_id, *character);
}

// The file is read on the blocking pool: the main thread never waits on a disk.
Task<Result<nlohmann::json>> game_remembered_command(Call call) {
    auto& ctx = call.context<Context>();
    auto character = current_character(ctx.core);
    if (!character) {
        if (character.error().kind == CharacterError::none_chosen) co_return nlohmann::json(nullptr);
        co_return fail(std::move(character.error().text));
    }
    auto identity = ctx.core.session.verified_account_identity();
    if (!identity) co_return std::unexpected(std::move(identity).error());
    std::function<nlohmann::json()> read = [dir = ctx.core.data_dir, id = std::move(*character),
                                            account = std::move(identity->account_id)] {
        return remembered_companion(dir, id, account);
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(read));
}

Task<Result<>> open_game_command(Call call, std::optional<std::string> page, std::optional<std::string> focus) {
    if (std::find(kOpenWindows.begin(), kOpenWindows.end(), call.label) == kOpenWindows.end())
        co_return fail(std::string(kOpenFromDesktop));
    auto checked = check_game_page(page, focus);
    if (!checked) co_return std::unexpected(std::move(checked).error());
    auto& ctx = call.context<Context>();
    co_return co_await open_game_window_from_task(ctx.shell.loop, ctx.shell.windows, ctx.shell.pages, ctx.update_window, std::move(*checked),
                                                  std::move(focus));
}

// The player's own characters, as the service keeps them; the onboarding
// window tells them apart from the catalogue's with it.
Task<Result<nlohmann::json>> creations_command(Call call) {
    auto& ctx = call.context<Context>();
    co_return co_await net::service_call::await_service_request(net::Method::get, ctx.core.service(),
                                                                "/api/creations", std::nullopt, std::nullopt);
}

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&game_connect_command>(
        "game_connect", Gate::signed_in_only, windows(w::kPetGame, kConnectWindows)),
    as_task<&game_remembered_command>(
        "game_remembered", Gate::signed_in_only, windows(w::kPetOnly)),
    as_task<&open_game_command, Arg<"page", std::optional<std::string>>, Arg<"focus", std::optional<std::string>>>(
        "open_game", Gate::signed_in_only, own_window_check()),
    as_task<&creations_command>(
        "creations", Gate::signed_in_only, windows(w::kOnboardingGame)),
    as_task<&run_delivery::open_delivery, Arg<"run", std::string>>(
        "open_delivery", Gate::signed_in_only, windows(w::kPetOnly, run_delivery::kPetOnly)),
};
// clang-format on

}  // namespace

Result<std::string> check_game_page(const std::optional<std::string>& page, const std::optional<std::string>& focus) {
    const std::string chosen = page.value_or(std::string(kDefaultPage));
    if (std::find(kOpenPages.begin(), kOpenPages.end(), chosen) == kOpenPages.end())
        return fail(std::string(kUnknownPage));
    if (focus && (focus->empty() || focus->size() > 32 || !std::all_of(focus->begin(), focus->end(), is_ascii_alnum)))
        return fail(std::string(kUnknownFocus));
    return chosen;
}

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::game
