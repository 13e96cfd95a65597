#include "game/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/state.h"
#include "game/game_sync.h"
#include "game/snapshot.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::game {
namespace {

constexpr std::string_view kChosenCharacter = "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b";
constexpr std::string_view kOtherChosen = "0190a1b2c3d47e5f9a0b1c2d3e4f5a6c";

// The commands as a page invokes them; the fake shell hands events to the
// main loop, since the stream task emits from the runtime's threads.
struct GameCommandsRig {
    GameCommandsRig() : program(root.path(), std::make_unique<testing::LoopShell>()), app(*program.app) {
        program.install_router([] { return true; });
    }
    ~GameCommandsRig() { program.stop(); }

    void choose(std::optional<std::string_view> character) {
        ASSERT_TRUE(core::change_state(app.core(), [&](core::AppSnapshot& s) {
            s.characterId = character ? std::optional<std::string>(std::string(*character)) : std::nullopt;
        }));
    }
    void sign_in(std::string account) {
        app.core().session.set_signed_in(true);
        ASSERT_TRUE(app.core().session.set_identity(account::SessionIdentity{"http://dev", std::move(account)}));
    }
    std::uint64_t session() { return (*app.game().sync().inner.lock())->session; }

    testing::TempDir root;
    testing::InProcessApp program;
    app::App& app;
};

TEST(GameCommands, ConnectChecksWindowCharacterAndIdentityInOrder) {
    GameCommandsRig c;
    EXPECT_EQ(c.program.invoke("chat", "game_connect"), "error 请从人物或游戏窗口连接。");
    EXPECT_EQ(c.program.invoke("pet", "game_connect"), "error 请先选择陪伴角色。");
    c.choose(kChosenCharacter);
    EXPECT_EQ(c.program.invoke("game", "game_connect"), "error 请先登录。");
    c.sign_in("acc-1");
    EXPECT_EQ(c.program.invoke("pet", "game_connect"), "ok null");
    EXPECT_EQ(c.session(), 1u);
    // The same account and character keep the subscription.
    EXPECT_EQ(c.program.invoke("game", "game_connect"), "ok null");
    EXPECT_EQ(c.session(), 1u);
    // Another character starts a new session, which the windows hear of.
    c.choose(kOtherChosen);
    EXPECT_EQ(c.program.invoke("pet", "game_connect"), "ok null");
    EXPECT_EQ(c.session(), 2u);
    ASSERT_TRUE(c.program.pump([&] {
        for (const auto& e : c.program.shell.emitted)
            if (e.event == "game-connection" && e.payload == R"({"connected":false,"session":2})") return true;
        return false;
    }));
}

TEST(GameCommands, RememberedAnswersTheSignedInAccountsCompanionToThePet) {
    GameCommandsRig c;
    EXPECT_EQ(c.program.invoke("game", "game_remembered"), "error 这个窗口不能调用。");
    EXPECT_EQ(c.program.invoke("pet", "game_remembered"), "ok null");
    c.choose(kChosenCharacter);
    EXPECT_EQ(c.program.invoke("pet", "game_remembered"), "error 请先登录。");
    const auto path = *companion_file_path(c.root.path(), kChosenCharacter);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << R"({"accountId":"acc-1","companion":{"version":4}})";
    c.sign_in("acc-1");
    EXPECT_EQ(c.program.invoke("pet", "game_remembered"), R"(ok {"version":4})");
    c.sign_in("acc-2");
    EXPECT_EQ(c.program.invoke("pet", "game_remembered"), "ok null");
}

TEST(GameCommands, ThePetsMenuOpensTheSettingsPageAsAnyOther) {
    GameCommandsRig c;
    c.sign_in("acc-1");
    EXPECT_EQ(c.program.invoke("pet", "open_game", {{"page", "Settings"}}), "error 未知的生活页面。");
    EXPECT_FALSE(c.program.shell.windows.contains("game"));
    EXPECT_EQ(c.program.invoke("pet", "open_game", {{"page", "settings"}}), "ok null");
    EXPECT_EQ(c.program.shell.windows.at("game").options.url, "index.html?view=game&page=settings");
    // An open window is told the page instead.
    EXPECT_EQ(c.program.invoke("pet", "open_game", {{"page", "tasks"}}), "ok null");
    EXPECT_EQ(c.program.invoke("pet", "open_game", {{"page", "settings"}}), "ok null");
    ASSERT_TRUE(c.program.pump([&] {
        for (const auto& e : c.program.shell.emitted)
            if (e.event == "game-page" && e.payload == R"({"focus":null,"page":"settings"})") return true;
        return false;
    }));
}

}  // namespace
}  // namespace tulv::game
