#include "game/snapshot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/read_file.h"
#include "game_rig.h"

namespace tulv::game {
namespace {

using nlohmann::json;
using test::kAccount;
using test::kCharacter;
using test::snapshot;

std::string verdict_text(const Result<Verdict>& v) {
    if (!v) return "error: " + v.error();
    return std::string(v->newer ? "newer" : "older") + (v->reload ? " reload" : "") +
           (v->intimacy_changed ? " intimacy" : "");
}

TEST(GameSnapshot, JudgesAgainstTheHeldSnapshot) {
    const json base = snapshot(3, 5, {{"intimacy", {{"level", 2}}}});
    auto with = [](json s, const json::json_pointer& at, json value) {
        s[at] = std::move(value);
        return s;
    };
    struct Case {
        std::string_view name;
        std::optional<json> held;
        json incoming;
        std::string want;
    };
    const Case cases[] = {
        {"first snapshot reloads", std::nullopt, base, "newer reload"},
        {"same revisions: kept, no reload", base, base, "newer"},
        {"lower version, higher assets: ignored", base, with(with(base, json::json_pointer("/companion/version"), 4),
                                                             json::json_pointer("/assetsRevision"), 9),
         "older"},
        {"new assets reload", base, with(base, json::json_pointer("/assetsRevision"), 4), "newer reload"},
        {"intimacy change reloads", base, with(base, json::json_pointer("/companion/intimacy/level"), 3),
         "newer reload intimacy"},
        {"intimacy missing on one side is no change", snapshot(3, 5), base, "newer"},
        {"account changed", with(base, json::json_pointer("/accountId"), "acc-2"), base, "error: 游戏账号已变更，请重新连接。"},
        {"other character", std::nullopt, with(base, json::json_pointer("/characterId"), "x"), "error: 游戏服务返回了错配存档。"},
        {"negative serverNow", std::nullopt, with(base, json::json_pointer("/serverNow"), -1), "error: 游戏服务返回了错配存档。"},
        {"assets revision as text", std::nullopt, with(base, json::json_pointer("/assetsRevision"), "3"),
         "error: 游戏素材版本缺失。"},
        {"version with a fraction", std::nullopt, with(base, json::json_pointer("/companion/version"), 5.5),
         "error: 陪伴状态版本缺失。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict_text(judge_snapshot(c.held ? &*c.held : nullptr, c.incoming, kAccount, kCharacter)), c.want);
    }
}

// Starts a subscription record by hand: session 1 of the rig's character.
void hold_session(Game& game) {
    auto inner = game.sync().inner.lock();
    (*inner)->session = 1;
    (*inner)->account_id = std::string(kAccount);
    (*inner)->character_id = std::string(kCharacter);
}

TEST(GameSnapshot, AppliesSavesReloadsAndAnnounces) {
    test::GameRig rig;
    hold_session(rig.game());
    auto first = testing::run_task(apply_game_snapshot(rig.game(), 1, snapshot(3, 5, {{"rules", {{"x", 1}}}})));
    ASSERT_TRUE(first) << first.error();
    auto again = testing::run_task(apply_game_snapshot(rig.game(), 1, snapshot(3, 5)));
    ASSERT_TRUE(again);
    // Older: the held one comes back and nothing happens.
    auto older = testing::run_task(apply_game_snapshot(rig.game(), 1, snapshot(9, 4)));
    ASSERT_TRUE(older);
    EXPECT_EQ((**older)["companion"]["version"], 5);
    // A stale session changes nothing.
    auto stale = testing::run_task(apply_game_snapshot(rig.game(), 0, snapshot(20, 20)));
    ASSERT_TRUE(stale);

    EXPECT_EQ(rig.reloads(), (std::vector<std::pair<std::uint64_t, bool>>{{3, false}}));
    const auto states = rig.emitted("game-state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(rig.beat_wakes(), 2u) << "each accepted snapshot wakes the computer beat; the older and stale ones do not";
    EXPECT_EQ(states[0].payload["session"], 1);
    EXPECT_EQ(states[1].payload["snapshot"], snapshot(3, 5));
    EXPECT_EQ(*(*rig.game().sync().inner.lock())->state, snapshot(3, 5));
    const auto saved = read_file(*companion_file_path(rig.root(), kCharacter));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, R"({"accountId":"acc-1","companion":{"version":5}})");
}

TEST(GameSnapshot, AFileThatCannotBeWrittenIsLoggedAndTheApplyGoesOn) {
    test::GameRig rig;
    hold_session(rig.game());
    const auto folder = companion_file_path(rig.root(), kCharacter)->parent_path();
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the folder should be";
    auto applied = testing::run_task(apply_game_snapshot(rig.game(), 1, snapshot(1, 1)));
    ASSERT_TRUE(applied);
    EXPECT_EQ(rig.emitted("game-state").size(), 1u);
    // The log is written by its own thread.
    ASSERT_TRUE(rig.wait_until([&] { return !rig.logged("player").empty(); }));
    const auto logged = rig.logged("player");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["event"], "companion_not_remembered");
    EXPECT_EQ(logged[0]["data"]["error"], "无法创建人物缓存目录。");
}

TEST(GameSnapshot, RemembersOnlyTheAccountsOwnCompanion) {
    testing::TempDir root;
    const auto path = *companion_file_path(root.path(), kCharacter);
    std::filesystem::create_directories(path.parent_path());
    struct Case {
        std::string_view name;
        std::string file;
        json want;
    };
    const Case cases[] = {
        {"own account", R"({"accountId":"acc-1","companion":{"version":5}})", json{{"version", 5}}},
        {"another account", R"({"accountId":"acc-2","companion":{"version":5}})", nullptr},
        {"companion not an object", R"({"accountId":"acc-1","companion":3})", nullptr},
        {"companion absent", R"({"accountId":"acc-1"})", nullptr},
        {"account not a text", R"({"accountId":1,"companion":{"version":5}})", nullptr},
        {"account absent", R"({"companion":{"version":5}})", nullptr},
        {"not an object", R"([{"accountId":"acc-1","companion":{"version":5}}])", nullptr},
        {"a repeated key keeps its later value", R"({"accountId":"acc-2","accountId":"acc-1","companion":{"v":1}})",
         json{{"v", 1}}},
        {"not JSON", "{", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::trunc) << c.file;
        EXPECT_EQ(remembered_companion(root.path(), kCharacter, kAccount), c.want);
    }
    EXPECT_EQ(remembered_companion(root.path(), "not-an-id", kAccount), nullptr);
}

}  // namespace
}  // namespace tulv::game
