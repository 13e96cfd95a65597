#include "game/snapshot.h"

#include <nlohmann/json.hpp>
#include <functional>
#include <system_error>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "log/logger.h"

namespace tulv::game {
namespace {

using nlohmann::json;

// The companion file as saved: whose it is, and the companion it held
// (null when absent).
struct RememberedCompanion {
    std::string account_id;
    json companion;
};
BOOST_DESCRIBE_STRUCT(RememberedCompanion, (), (account_id, companion))
constexpr record::Rules json_rules(const RememberedCompanion*) {
    return {.naming = record::Naming::camel_case,
            .fields = {{{.member = "companion", .absent = record::Absent::keeps_default}}}};
}

Result<> save_companion(const std::filesystem::path& data_dir, const std::string& character_id, const json& snapshot) {
    const auto path = companion_file_path(data_dir, character_id);
    if (!path) return fail(std::string(kBadCharacterId));
    std::error_code ec;
    if (!path->has_parent_path()) return fail(std::string(kNoCacheFolder));
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(std::string(kNoCacheFolder));
    const json* account = json_io::member(snapshot, "accountId");
    const json* companion = json_io::member(snapshot, "companion");
    if (!account || !companion) return fail(std::string(kNotSerialised));
    std::string bytes;
    try {
        bytes = json{{"accountId", *account}, {"companion", *companion}}.dump();
    } catch (const json::exception&) {
        return fail(std::string(kNotSerialised));
    }
    if (!atomic_write_file(*path, bytes)) return fail(std::string(kNotWritten));
    return {};
}

}  // namespace

std::optional<std::filesystem::path> companion_file_path(const std::filesystem::path& data_dir,
                                                         std::string_view character_id) {
    if (!is_uuid_v7_hex(character_id)) return std::nullopt;
    return data_dir / "work" / "cache" / "characters" / std::string(character_id) / "companion.json";
}

Task<Result<Snapshot>> apply_game_snapshot(Game& game, std::uint64_t session, json snapshot) {
    Verdict verdict;
    std::string character_id;
    {
        auto inner = game.sync().inner.lock();
        if (!inner) co_return fail(std::string(kStateLockBroken));
        auto& sync = **inner;
        if (sync.session != session) co_return std::make_shared<const json>(std::move(snapshot));
        auto judged = judge_snapshot(sync.state.get(), snapshot, sync.account_id, sync.character_id);
        if (!judged) co_return std::unexpected(std::move(judged).error());
        if (!judged->newer) co_return sync.state;
        verdict = *judged;
        sync.state = std::make_shared<const json>(snapshot);
        character_id = sync.character_id;
    }
    game.sync().changed.notify_all();

    // Named before the await: GCC 12 frees a lambda written inside one twice.
    std::function<Result<>()> save = [&game, &character_id, &snapshot] {
        return save_companion(game.data_dir(), character_id, snapshot);
    };
    auto saved = co_await blocking(game.blocking(), std::move(save));
    if (!saved)
        log::log_event(game.logger(), log::LogModule::player, log::LogLevel::warn, "companion_not_remembered",
                       std::nullopt, json{{"error", saved.error()}});
    if (verdict.reload)
        game.hooks().reload(unsigned_member(snapshot, {"assetsRevision"}).value_or(0), verdict.intimacy_changed);
    game.hooks().wake_beat();
    game.emit("game-state", json{{"session", session}, {"snapshot", snapshot}});
    co_return std::make_shared<const json>(std::move(snapshot));
}

json remembered_companion(const std::filesystem::path& data_dir, std::string_view character_id,
                          std::string_view account_id) {
    const auto path = companion_file_path(data_dir, character_id);
    if (!path) return nullptr;
    auto text = read_file(*path);
    if (!text) return nullptr;
    const auto saved = record::read_json<nlohmann::json>(*text, record::RepeatedKeys::later_wins);
    if (!saved) log::log_unreadable_json("remembered_companion", saved.error());
    if (!saved) return nullptr;
    // JSON of another form is no companion, and not worth a line in the log.
    auto remembered = record::read_value<RememberedCompanion>(*saved);
    if (!remembered || remembered->account_id != account_id) return nullptr;
    return remembered->companion.is_object() ? std::move(remembered->companion) : json(nullptr);
}

}  // namespace tulv::game
