#include "conversation/chat_history.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "net/gateway.h"
#include "game/game_sync.h"
#include "commands/call.h"
#include "net/service_call.h"
#include "base/ids.h"

namespace tulv::conversation::chat_history {

Result<std::string> history_path(std::string_view character, std::optional<double> before) {
    if (!is_uuid_v7_hex(character)) return fail(std::string(kBadCharacter));
    std::string path = "/api/characters/" + std::string(character) + "/history";
    if (!before) return path;
    if (!std::isfinite(*before)) return fail(std::string(kBadPosition));
    // fmt writes the shortest text that reads back as the same number;
    // its exponent sign is escaped for the query.
    std::string number = fmt::format("{}", *before);
    std::string escaped;
    for (const char c : number) escaped += c == '+' ? std::string("%2B") : std::string(1, c);
    return path + "?before=" + escaped;
}

Task<Result<nlohmann::json>> chat_history(commands::Call call, std::string character, std::optional<double> before) {
    auto& ctx = call.context<Context>();
    auto path = history_path(character, before);
    if (!path) co_return std::unexpected(std::move(path).error());
    auto service = ctx.conversation.service();
    if (!service) co_return std::unexpected(std::string(net::gateway::kNoService));
    auto page = co_await net::service_call::service_call(std::move(service), net::Method::get, std::move(*path),
                                                    std::nullopt, std::nullopt);
    if (!page) co_return std::unexpected(std::move(page.error().text));
    // The newest page tells the game-progress stream where to resume.
    if (!before && page->is_object()) {
        if (const auto cursor = page->find("cursor"); cursor != page->end() && cursor->is_string())
            game::keep_history_cursor(ctx.game.sync(), character, cursor->get<std::string>());
    }
    co_return std::move(*page);
}

}  // namespace tulv::conversation::chat_history
