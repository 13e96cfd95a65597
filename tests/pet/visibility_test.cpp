// Showing and hiding the desktop character through the command `set_overlay`,
// as a page invokes it: the pet window, the chat and film beside it, and
// `overlayVisible` with the pending action in the companion state.
#include "pet/visibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"
#include "core/state.h"
#include "log/analytics_events.h"
#include "pet/context.h"
#include "conversation/conversation.h"
#include "conversation/seams.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::pet::visibility {
namespace {

struct Overlay : ::testing::Test {
    void SetUp() override {
        program.install_router([] { return true; });
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(program.shell.create_window(pet));
    }
    // The film window's close and the analytics send, recorded; the
    // analytics' events and focus record are not watched here.
    struct Recorded : FilmBeside, log::AnalyticsEvents {
        explicit Recorded(std::vector<std::string>& calls) : calls(calls) {}
        void close_film() override { calls.push_back("film close"); }
        void spawn_analytics_send() override { calls.push_back("analytics send"); }
        void analytics_event(std::string_view, const nlohmann::json&) override {}
        void analytics_focus_changed(std::string_view, bool) override {}
        std::vector<std::string>& calls;
    };
    // The chat's opening and hiding, recorded; it fails with `error` when set.
    struct RecordedChat final : conversation::ChatShow {
        RecordedChat(std::vector<std::string>& calls, std::optional<std::string>& error) : calls(calls), error(error) {}
        Result<> set_chat_visible(bool open) override {
            calls.push_back(open ? "chat open" : "chat hide");
            if (error) return fail(*error);
            return {};
        }
        std::vector<std::string>& calls;
        std::optional<std::string>& error;
    };
    // The chat, the film and the analytics send record their calls.
    app::Parts recording_parts() {
        app::Parts parts;
        parts.chat_show = std::make_shared<RecordedChat>(calls, chat_error);
        parts.film = std::make_shared<Recorded>(calls);
        parts.analytics = std::make_shared<Recorded>(calls);
        return testing::without_entrance_or_game(std::move(parts));
    }
    std::string set(const char* window, bool visible) {
        return program.invoke(window, "set_overlay", {{"visible", visible}});
    }
    core::AppSnapshot state() { return core::read_state(program.app->core()).value(); }
    bool pet_visible() { return program.shell.windows.at("pet").visible; }

    std::vector<std::string> calls;
    std::optional<std::string> chat_error;
    testing::TempDir root;
    testing::InProcessApp program{root.path(), nullptr, testing::with_parts(recording_parts())};
};

TEST_F(Overlay, HidingPutsAwayTheChatAndFilmAndForgetsTheAction) {
    EXPECT_EQ(set("game", true), "ok null");
    EXPECT_TRUE(pet_visible());
    EXPECT_TRUE(state().overlayVisible);
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(core::change_state(program.app->core(), [](core::AppSnapshot& s) { s.action_id = "wave"; }));
    const auto revision = state().revision;

    EXPECT_EQ(set("pet", false), "ok null");
    EXPECT_EQ(calls, (std::vector<std::string>{"chat hide", "film close", "analytics send"}));
    EXPECT_FALSE(pet_visible());
    EXPECT_FALSE(state().overlayVisible);
    EXPECT_EQ(state().action_id, std::nullopt);
    EXPECT_EQ(state().revision, revision + 1);

    // Shown again, the action does not come back.
    EXPECT_EQ(set("chat", true), "ok null");
    EXPECT_EQ(state().action_id, std::nullopt);
}

TEST_F(Overlay, AFailureLeavesTheCharacterAsSheWas) {
    ASSERT_EQ(set("pet", true), "ok null");
    const auto before = state();

    chat_error = "聊天窗口无法隐藏。";
    EXPECT_EQ(set("pet", false), "error 聊天窗口无法隐藏。");
    EXPECT_TRUE(pet_visible());
    EXPECT_EQ(calls, std::vector<std::string>{"chat hide"});

    chat_error.reset();
    program.shell.fail_next("hide", "窗口无法隐藏。");
    EXPECT_EQ(set("pet", false), "error 窗口无法隐藏。");
    EXPECT_EQ(state(), before);

    program.shell.windows.erase("pet");
    EXPECT_EQ(set("pet", true), "error 角色窗口不存在。");
    EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace tulv::pet::visibility
