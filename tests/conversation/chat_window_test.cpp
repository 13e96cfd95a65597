// The chat window beside the character on the fake shell: where it stands,
// how showing and hiding move the companion state, the build on the main
// loop, following the pet and the window events that reach it.
#include "conversation/chat_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/state.h"
#include "app/command_table.h"
#include "app/contexts.h"
#include "conversation/context.h"
#include "commands/router.h"
#include "components/components.h"
#include "conversation/conversation.h"
#include "conversation/seams.h"
#include "pet/pet_window.h"
#include "pet/window_events.h"
#include "support/app_fixture.h"
#include "support/fake_command_calls.h"

namespace tulv::conversation::chat_window {
namespace {

using nlohmann::json;

struct ChatWindowFixture : ::testing::Test {
    struct Recorded final : Reactions {
        explicit Recorded(std::vector<std::string>& reactions) : reactions(reactions) {}
        void react(std::string_view trigger) override { reactions.emplace_back(trigger); }
        std::vector<std::string>& reactions;
    };
    // The character's reactions are recorded.
    app::Parts reacting_parts() {
        app::Parts parts;
        parts.reactions = std::make_shared<Recorded>(reactions);
        return testing::without_entrance_or_game(std::move(parts));
    }
    void SetUp() override {
        handler = app::command_invoke_handler(*f.app, testing::gated_services());
        auto& pet = f.shell.windows["pet"];
        pet.size = {540, 450};
        pet.position = {0, 590};
    }
    std::string set_open(bool open, std::string label = "pet") {
        std::string out = "no answer";
        handler(shell::InvokeRequest{std::move(label), "set_chat_open", shell::BodyKind::json,
                                     json{{"open", open}}.dump()},
                [&](shell::InvokeResult r) { out = r ? "ok " + r->dump() : "error " + r.error(); });
        return out;
    }
    core::AppSnapshot state() { return core::read_state(f.app->core()).value(); }
    std::size_t count(std::string_view line) const { return std::ranges::count(f.shell.calls, line); }
    bool has_chat() const { return f.shell.windows.contains("chat"); }
    shell::PhysicalPosition chat_at() const { return f.shell.windows.at("chat").position; }
    std::vector<std::string> chat_events() const {
        std::vector<std::string> out;
        for (const auto& e : f.shell.emitted)
            if (e.target == std::optional<std::string>("chat") && e.event.starts_with("chat-")) out.push_back(e.event);
        return out;
    }

    std::vector<std::string> reactions;
    testing::AppFixture f{{}, {}, {}, [this](Runtime&) { return reacting_parts(); }};
    shell::InvokeHandler handler;
};

// Pet window 540 × 450 at scale 1: the character box is its right 300 × 450.
TEST_F(ChatWindowFixture, StandsBesideTheCharacterOnTheRoomierSide) {
    const shell::Monitor wide{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true};
    const shell::Monitor second{"B", {1920, 0}, {1280, 1024}, {1920, 24}, {1280, 1000}, 1.0, false};
    const shell::Monitor small{"S", {0, 0}, {1920, 1080}, {0, 0}, {300, 500}, 1.0, true};
    struct Case {
        std::string name;
        std::vector<shell::Monitor> monitors;
        shell::PhysicalPosition pet;
        bool with_pet;
        shell::PhysicalPosition want;
    };
    const Case cases[] = {
        // No shape sent yet: beside her whole box. Box 240..540: right of
        // it; bottoms aligned.
        {"more room right", {wide}, {0, 590}, true, {540, 480}},
        // Box 1620..1920: left of it, 360 wide.
        {"more room left", {wide}, {1380, 590}, true, {1260, 480}},
        {"a tie goes right", {wide}, {570, 590}, true, {1110, 480}},
        // The second display's work area starts at 1920, 24.
        {"on a second display", {wide, second}, {2000, 100}, true, {2540, 24}},
        {"wider and taller than the work area", {small}, {0, 590}, true, {0, 0}},
        // Off every display: centred in the work area of its own display.
        {"pet on no display", {wide}, {5000, 5000}, true, {780, 240}},
        {"no pet window", {wide}, {0, 590}, false, {780, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.shell.monitor_list = c.monitors;
        f.shell.windows.erase("pet");
        if (c.with_pet) {
            auto& pet = f.shell.windows["pet"];
            pet.size = {540, 450};
            pet.position = c.pet;
        }
        auto& chat = f.shell.windows["chat"];
        chat.size = {360, 560};
        chat.position = {0, 0};
        ASSERT_EQ(testing::show(place_chat_window(*f.app->contexts().conversation)), "ok");
        EXPECT_EQ(chat_at(), c.want);
    }
    f.shell.monitor_list.clear();
    f.shell.windows.at("chat").position = {7, 9};
    EXPECT_EQ(testing::show(place_chat_window(*f.app->contexts().conversation)), "ok");
    EXPECT_EQ(chat_at(), (shell::PhysicalPosition{7, 9}));
}

// Her drawn shape is narrower than her box: the chat stands against the
// shape, never over it. The page's shape is at half the window's size
// (scale 2 pages report logical units); a bubble at her left is no part of her.
TEST_F(ChatWindowFixture, StandsAgainstHerDrawnShapeOnTheSideWithRoom) {
    const shell::Monitor wide{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true};
    const shell::Monitor narrow{"N", {0, 0}, {700, 1080}, {0, 0}, {700, 1040}, 1.0, true};
    // Her body over window x 330..480 (box 240..540), the bubble at 10..200.
    const pet::HitShape shape{270, 225, {{5, 5, 100, 40}, {165, 30, 240, 225}}};
    struct Case {
        std::string name;
        shell::Monitor monitor;
        std::int32_t pet_x;
        std::int32_t want_x;
    };
    const Case cases[] = {
        // Body 1710..1860: the chat ends where she starts.
        {"her shape at the right edge", wide, 1380, 1710 - 360},
        {"her shape at the left edge", wide, 0, 480},
        // Body 930..1080: 930 left, 840 right of her: the left is roomier.
        {"in the middle", wide, 600, 930 - 360},
        // Body 330..480 on a 700-px display: 330 left, 220 right, neither
        // holds 360: on the left, held inside the display.
        {"a display too narrow for either side", narrow, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.shell.monitor_list = {c.monitor};
        auto& pet = f.shell.windows["pet"];
        pet.size = {540, 450};
        pet.position = {c.pet_x, 590};
        (*f.app->pet_window().hit.lock())->shapes["pet"] = shape;
        auto& chat = f.shell.windows["chat"];
        chat.size = {360, 560};
        ASSERT_EQ(testing::show(place_chat_window(*f.app->contexts().conversation)), "ok");
        EXPECT_EQ(chat_at(), (shell::PhysicalPosition{c.want_x, 480}));
    }
}

// Her page sends a new shape while the chat is shown (at each change of her
// pose, most often while the pointer is near her, where the chat is): the
// chat moves only when her drawn part now reaches into it, so it does not
// slide out from under the pointer while she stays clear of it.
TEST_F(ChatWindowFixture, AShownChatMakesRoomOnlyWhenHerShapeReachesIntoIt) {
    f.shell.monitor_list = {{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}};
    // Her box is window x 240..540 (screen 1620..1920); shapes are sent at
    // half the window's size. Her body over window x 330..480: screen
    // 1710..1860, and the chat opens against it, at 1350..1710.
    f.shell.windows.at("pet").position = {1380, 590};
    const json bubble = json::array({5, 5, 100, 40});
    const json body = json::array({165, 30, 240, 225});
    const auto send_shape = [this](const json& rects) {
        std::string answer = "no answer";
        handler(shell::InvokeRequest{"pet", "pet_hit_shape", shell::BodyKind::json,
                                     json{{"width", 270}, {"height", 225}, {"rects", rects}}.dump()},
                [&](shell::InvokeResult r) { answer = r ? "ok" : "error " + r.error(); });
        return answer;
    };
    ASSERT_EQ(send_shape(json::array({bubble, body})), "ok");
    ASSERT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    ASSERT_EQ(chat_at(), (shell::PhysicalPosition{1350, 480}));
    const auto chat_moves = [this] {
        return std::ranges::count_if(f.shell.calls, [](const std::string& line) { return line.starts_with("set_position chat "); });
    };
    struct Case {
        std::string name;
        bool chat_shown;
        json rects;
        std::int32_t want_x;
        int moves = 0;
    };
    const Case cases[] = {
        {"the same shape again", true, json::array({bubble, body}), 1350},
        // The bubble beside her is no part of her.
        {"only her bubble changed", true, json::array({{5, 5, 110, 40}, body}), 1350},
        {"she draws back, away from the chat", true, json::array({bubble, {180, 30, 240, 225}}), 1350},
        // An arm out to the left, over window x 300..340: into the chat.
        {"she reaches into the chat", true, json::array({bubble, {150, 100, 170, 120}, body}), 1680 - 360, 1},
        {"a hidden chat is not moved", false, json::array({bubble, {140, 100, 170, 120}, body}), 1680 - 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.chat_shown) {
            ASSERT_EQ(set_open(false), "ok null");
        }
        const auto moves_before = chat_moves();
        ASSERT_EQ(send_shape(c.rects), "ok");
        EXPECT_EQ(chat_at(), (shell::PhysicalPosition{c.want_x, 480}));
        EXPECT_EQ(chat_moves() - moves_before, c.moves);
    }
}

TEST_F(ChatWindowFixture, AFirstOpenAnswersBeforeTheWindowIsBuiltOnTheLoop) {
    // While an update installs, a show changes nothing.
    f.app->components().update().installing = true;
    EXPECT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    EXPECT_FALSE(has_chat());
    EXPECT_FALSE(state().overlayVisible);
    f.app->components().update().installing = false;

    // Without the character there is nothing to stand beside.
    f.shell.windows.erase("pet");
    const auto before = state();
    EXPECT_EQ(set_open(true), "error 角色窗口不存在。");
    EXPECT_EQ(state(), before);
    f.shell.windows["pet"].position = {0, 590};
    f.shell.windows["pet"].size = {540, 450};

    // Two quick shows: both answer at once, one window is built.
    EXPECT_EQ(set_open(true, "game"), "ok null");
    EXPECT_EQ(set_open(true, "pet"), "ok null");
    EXPECT_FALSE(has_chat());
    EXPECT_TRUE(state().overlayVisible);
    EXPECT_FALSE(state().chatOpen);
    EXPECT_TRUE(f.shell.windows.at("pet").visible);
    f.shell.drain_main();
    ASSERT_TRUE(has_chat());
    EXPECT_EQ(count("create_window chat"), 1u);
    const auto& chat = f.shell.windows.at("chat");
    EXPECT_TRUE(chat.visible);
    EXPECT_EQ(chat.options.url, "index.html?view=chat");
    EXPECT_EQ(chat.options.size, (shell::LogicalSize{360, 560}));
    EXPECT_TRUE(chat.options.transparent && chat.options.always_on_top && chat.options.skip_taskbar &&
                chat.options.focusable && chat.options.autoplay);
    EXPECT_FALSE(chat.options.decorations || chat.options.resizable || chat.options.visible);
    EXPECT_EQ(chat_at(), (shell::PhysicalPosition{540, 480}));
    EXPECT_TRUE(state().chatOpen);
    // The first opening sends no "chat-shown": the page sees itself load.
    EXPECT_TRUE(chat_events().empty());
    EXPECT_EQ(reactions, (std::vector<std::string>{"listening", "listening"}));

    // Shown while open: placed again beside the moved pet, told again, no
    // second "listening".
    f.shell.windows.at("pet").position = {1380, 590};
    EXPECT_EQ(set_open(true), "ok null");
    EXPECT_EQ(chat_at(), (shell::PhysicalPosition{1260, 480}));
    EXPECT_EQ(chat_events(), std::vector<std::string>{"chat-shown"});
    EXPECT_EQ(reactions.size(), 2u);
}

TEST_F(ChatWindowFixture, AFailedBuildLeavesTheChatClosedAndLogged) {
    f.shell.fail_next("create_window", "无法创建窗口。");
    EXPECT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    EXPECT_FALSE(has_chat());
    EXPECT_FALSE(state().chatOpen);
    const auto events = f.log_events("conversation");
    EXPECT_NE(std::ranges::find(events, "chat_window_failed"), events.end());
    // The mark is gone: the next show builds.
    EXPECT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    EXPECT_TRUE(has_chat());
    EXPECT_TRUE(state().chatOpen);
}

TEST_F(ChatWindowFixture, HidingClearsTheChatsStateButKeepsTheUnsentText) {
    ASSERT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    auto& conversation = f.app->conversation();
    **conversation.intent().unsent.lock() = "还没发出的话";
    (*conversation.intent().pending.lock())->draft = "预填";
    (*conversation.intent().pending.lock())->voice = true;
    (*f.app->pet_window().hit.lock())->shapes["chat"] = {10, 10, {}};
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.chat.dayContext = "2026-12-13"; }));

    // A hide the shell refuses clears nothing.
    f.shell.fail_next("hide", "窗口无法隐藏。");
    EXPECT_EQ(set_open(false, "chat"), "error 窗口无法隐藏。");
    EXPECT_TRUE(state().chatOpen);
    EXPECT_TRUE((*conversation.intent().pending.lock())->voice);

    f.shell.calls.clear();
    EXPECT_EQ(set_open(false, "chat"), "ok null");
    // The page hears it before the window goes; then the state is published.
    ASSERT_GE(f.shell.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(f.shell.calls.begin(), f.shell.calls.begin() + 2),
              (std::vector<std::string>{"emit_to chat chat-hidden null", "hide chat"}));
    EXPECT_TRUE(f.shell.calls[2].starts_with("emit app-state "));
    EXPECT_FALSE(f.shell.windows.at("chat").visible);
    EXPECT_FALSE(state().chatOpen);
    EXPECT_EQ(state().chat.dayContext, std::nullopt);
    EXPECT_EQ(**conversation.intent().unsent.lock(), "还没发出的话");
    EXPECT_EQ((*conversation.intent().pending.lock())->draft, std::nullopt);
    EXPECT_FALSE((*conversation.intent().pending.lock())->voice);
    EXPECT_FALSE((*f.app->pet_window().hit.lock())->shapes.contains("chat"));

    // Hidden, it does not follow the pet; shown again it is not rebuilt.
    const auto hidden_at = chat_at();
    f.shell.windows.at("pet").position = {1380, 590};
    chat_follow_pet(*f.app->contexts().conversation);
    EXPECT_EQ(chat_at(), hidden_at);
    EXPECT_EQ(set_open(true), "ok null");
    EXPECT_EQ(count("create_window chat"), 0u);
    EXPECT_TRUE(state().chatOpen);
    EXPECT_EQ(chat_at(), (shell::PhysicalPosition{1260, 480}));
    EXPECT_EQ(reactions.size(), 2u);
}

TEST_F(ChatWindowFixture, WindowEventsMoveHideAndForgetIt) {
    pet::install_window_events(*f.app->contexts().pet);
    ASSERT_EQ(set_open(true), "ok null");
    f.shell.drain_main();

    shell::WindowEvent moved;
    moved.kind = shell::WindowEventKind::moved;
    moved.label = "pet";
    f.shell.windows.at("pet").position = {570, 590};
    f.shell.fire_window_event(moved);
    EXPECT_EQ(chat_at(), (shell::PhysicalPosition{1110, 480}));

    // A failed placement while following is logged, not thrown.
    f.shell.fail_next("set_position", "无法移动窗口。");
    f.shell.fire_window_event(moved);
    const auto events = f.log_events("conversation");
    EXPECT_NE(std::ranges::find(events, "chat_follow_failed"), events.end());

    shell::WindowEvent close;
    close.kind = shell::WindowEventKind::close_requested;
    close.label = "chat";
    f.shell.fire_window_event(close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_TRUE(has_chat());
    EXPECT_FALSE(f.shell.windows.at("chat").visible);
    EXPECT_FALSE(state().chatOpen);

    // The shortcut toggles from what the state says.
    toggle_chat(*f.app->contexts().conversation);
    EXPECT_TRUE(state().chatOpen);
    toggle_chat(*f.app->contexts().conversation);
    EXPECT_FALSE(state().chatOpen);
    toggle_chat(*f.app->contexts().conversation);

    shell::WindowEvent destroyed;
    destroyed.kind = shell::WindowEventKind::destroyed;
    destroyed.label = "chat";
    f.shell.windows.erase("chat");
    f.shell.fire_window_event(destroyed);
    EXPECT_FALSE(state().chatOpen);
    // Shown after the loss, it is built anew.
    EXPECT_EQ(set_open(true), "ok null");
    f.shell.drain_main();
    EXPECT_TRUE(has_chat());
    EXPECT_TRUE(state().chatOpen);
}

}  // namespace
}  // namespace tulv::conversation::chat_window
