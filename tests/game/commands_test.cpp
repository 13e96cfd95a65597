#include "game/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/state.h"
#include "game/game_sync.h"
#include "game/snapshot.h"
#include "support/command_fixture.h"

namespace tulv::game {
namespace {

constexpr std::string_view kCharacter = "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b";
constexpr std::string_view kOther = "0190a1b2c3d47e5f9a0b1c2d3e4f5a6c";

void choose(testing::Commands& c, std::optional<std::string_view> character) {
    ASSERT_TRUE(app::change_state(*c.f.app, [&](app::AppSnapshot& s) {
        s.characterId = character ? std::optional<std::string>(std::string(*character)) : std::nullopt;
    }));
}

void sign_in(testing::Commands& c, std::string account) {
    c.f.app->core().session.set_signed_in(true);
    ASSERT_TRUE(c.f.app->core().session.set_identity(account::SessionIdentity{"http://dev", std::move(account)}));
}

std::uint64_t session(testing::Commands& c) { return (*c.f.app->game().sync().inner.lock())->session; }

TEST(GameCommands, ConnectChecksWindowCharacterAndIdentityInOrder) {
    testing::Commands c;
    EXPECT_EQ(c.invoke("chat", "game_connect"), "error: 请从人物或游戏窗口连接。");
    EXPECT_EQ(c.invoke("pet", "game_connect"), "error: 请先选择陪伴角色。");
    choose(c, kCharacter);
    EXPECT_EQ(c.invoke("game", "game_connect"), "error: 请先登录。");
    sign_in(c, "acc-1");
    EXPECT_EQ(c.invoke("pet", "game_connect"), "ok: null");
    EXPECT_EQ(session(c), 1u);
    // The same account and character keep the subscription.
    EXPECT_EQ(c.invoke("game", "game_connect"), "ok: null");
    EXPECT_EQ(session(c), 1u);
    // Another character starts a new session.
    choose(c, kOther);
    EXPECT_EQ(c.invoke("pet", "game_connect"), "ok: null");
    EXPECT_EQ(session(c), 2u);
    const auto& last = c.f.shell.emitted.back();
    EXPECT_EQ(last.event, "game-connection");
    EXPECT_EQ(last.payload, R"({"connected":false,"session":2})");
}

TEST(GameCommands, RememberedAnswersTheSignedInAccountsCompanionToThePet) {
    testing::Commands c;
    EXPECT_EQ(c.invoke("game", "game_remembered"), "error: 这个窗口不能调用。");
    EXPECT_EQ(c.invoke("pet", "game_remembered"), "ok: null");
    choose(c, kCharacter);
    EXPECT_EQ(c.invoke("pet", "game_remembered"), "error: 请先登录。");
    const auto path = *companion_file_path(c.f.app->core().data_dir, kCharacter);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << R"({"accountId":"acc-1","companion":{"version":4}})";
    sign_in(c, "acc-1");
    EXPECT_EQ(c.invoke("pet", "game_remembered"), R"(ok: {"version":4})");
    sign_in(c, "acc-2");
    EXPECT_EQ(c.invoke("pet", "game_remembered"), "ok: null");
}

}  // namespace
}  // namespace tulv::game
