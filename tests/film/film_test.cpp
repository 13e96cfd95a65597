// The film window's commands on the fake shell: the id comes first, then
// the window and the character; every open replaces the window before it;
// the placement beside the character's box; deleting at the service.
#include "film/film.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "film/commands.h"
#include "film/film_fixture.h"
#include "log/logger.h"
#include "pet/window_events.h"
#include "support/recorded_analytics.h"

namespace tulv::film {
namespace {

using nlohmann::json;

constexpr std::string_view kMedia = "0190a5b2c3d47f10a123456789abcdef";

TEST(FilmPlacement, SizeFromTheBoxAndSideFromTheWorkArea) {
    struct Case {
        std::string name;
        characters::BoxF box;
        double scale;
        std::optional<characters::BoxF> work;
        Placement want;
        std::optional<characters::BoxF> chat = std::nullopt;
    };
    const characters::BoxF screen{0, 0, 1920, 1040};
    const Case cases[] = {
        {"box 300 high", {1000, 500, 200, 300}, 1, screen, {{820, 542}, {172, 258}}},
        {"box 301 high", {1000, 500, 200, 301}, 1, screen, {{819, 542}, {173, 259}}},
        {"box 720 high", {1000, 200, 480, 720}, 1, screen, {{579, 301}, {413, 619}}},
        {"gap grows with the scale", {1000, 500, 200, 300}, 2, screen, {{812, 542}, {172, 258}}},
        {"near the left edge: right side", {100, 500, 200, 300}, 1, screen, {{308, 542}, {172, 258}}},
        {"too narrow for either: stays left", {100, 500, 200, 300}, 1, characters::BoxF{0, 0, 400, 1040},
         {{-80, 542}, {172, 258}}},
        {"below the work area: lifted in", {1000, 900, 200, 300}, 1, screen, {{820, 782}, {172, 258}}},
        {"taller than the work area: its top", {1000, 0, 480, 720}, 1, characters::BoxF{0, 50, 1920, 400},
         {{579, 50}, {413, 619}}},
        {"no display: left as computed", {10, 900, 200, 300}, 1, std::nullopt, {{-170, 942}, {172, 258}}},
        // The chat 360 × 560 against her left (640..1000): the film left of it.
        {"chat at her left", {1000, 500, 200, 300}, 1, screen, {{460, 542}, {172, 258}},
         characters::BoxF{640, 240, 360, 560}},
        // Near the left edge the film goes right of her, where the chat is: past it.
        {"chat at her right", {100, 500, 200, 300}, 1, screen, {{668, 542}, {172, 258}},
         characters::BoxF{300, 240, 360, 560}},
        {"chat elsewhere: unmoved", {1000, 500, 200, 300}, 1, screen, {{820, 542}, {172, 258}},
         characters::BoxF{1200, 0, 360, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = film_placement(c.box, c.scale, c.work, c.chat);
        EXPECT_EQ(got.size, c.want.size);
        EXPECT_EQ(got.position, c.want.position);
    }
}

struct FilmCommands : FilmFixture {
    std::string invoke(std::string label, std::string command, json args) {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    std::string film_url() {
        const auto it = program->shell.windows.find("film");
        return it == program->shell.windows.end() ? "none" : it->second.options.url;
    }
    std::vector<json> logged(std::string_view event) {
        log::flush_log();
        std::vector<json> out;
        const auto path = root.path() / "work/logs/player.jsonl";
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : testing::read_lines(path)) {
            if (line.empty()) continue;
            auto entry = json::parse(line);
            if (entry.value("event", "") == event) out.push_back(std::move(entry));
        }
        return out;
    }
};

TEST_F(FilmCommands, IdIsCheckedBeforeTheWindow) {
    const std::string good(kMedia);
    struct Case {
        std::string label;
        std::string command;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "show_chat_media", {{"media", "0190A5B2C3D47F10A123456789ABCDEF"}, {"kind", "image"}},
         "error 媒体 Id 无效。"},
        {"pet", "show_chat_media", {{"media", "0190a5b2c3d44f10a123456789abcdef"}, {"kind", "image"}},
         "error 媒体 Id 无效。"},
        {"pet", "show_chat_media", {{"media", "0190a5b2-c3d4-7f10-a123-456789abcdef"}, {"kind", "image"}},
         "error 媒体 Id 无效。"},
        {"capture-0", "play_moment", {{"film", "not-an-id"}}, "error 时光 Id 无效。"},
        {"capture-0", "play_moment", {{"film", good}}, "error 这个窗口不能调用。"},
        {"capture-0", "show_chat_media", {{"media", good}, {"kind", "video"}}, "error 这个窗口不能调用。"},
        {"capture-0", "delete_chat_media", {{"media", "not-an-id"}}, "error 这个窗口不能调用。"},
        {"chat", "close_film", json::object(), "error 只有时光的画面能收起自己。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command + " " + c.args.dump());
        EXPECT_EQ(invoke(c.label, c.command, c.args), c.want);
        EXPECT_EQ(film_url(), "none");
        EXPECT_EQ(showing(), std::nullopt);
    }
}

TEST_F(FilmCommands, KindIsImageOnlyWhenExactlySo) {
    const std::string media(kMedia);
    struct Case {
        std::string kind;
        std::string want;
    };
    const Case cases[] = {{"image", "image"}, {"IMAGE", "video"}, {"img", "video"}, {"", "video"}, {"video", "video"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(invoke("game", "show_chat_media", {{"media", media}, {"kind", c.kind}}), "ok null");
        EXPECT_EQ(film_url(), "index.html?view=film&media=" + media + "&kind=" + c.want + "&volume=40");
        EXPECT_EQ(showing(), "chat-media:" + media);
        const auto shown = logged("chat_media_shown");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back()["data"], (json{{"media", media}, {"kind", c.want}}));
    }
}

// The analytics events recorded from the end of the set-up on.
struct CountedFilmCommands : FilmCommands {
    app::Parts make_parts() override {
        return analytics.parts();
    }
    void SetUp() override {
        FilmCommands::SetUp();
        analytics.clear();
    }
    testing::RecordedAnalytics analytics;
};

TEST_F(CountedFilmCommands, EachOpenIsCountedWithItsOwnDataAndARefusedOneIsNot) {
    const std::string id(kMedia);
    struct Case {
        std::string label;
        std::string command;
        json args;
        std::string answer;
        std::vector<std::string> counted;
    };
    const Case cases[] = {
        {"chat", "show_chat_media", {{"media", id}, {"kind", "image"}}, "ok null",
         {R"(chat_media_shown {"kind":"image","media":")" + id + R"("})"}},
        {"pet", "show_chat_media", {{"media", id}, {"kind", "Image"}}, "ok null",
         {R"(chat_media_shown {"kind":"video","media":")" + id + R"("})"}},
        {"game", "play_moment", {{"film", id}}, "ok null", {R"(film_shown {"film":")" + id + R"("})"}},
        {"pet", "play_moment", {{"film", "not-an-id"}}, "error 时光 Id 无效。", {}},
        {"capture-0", "show_chat_media", {{"media", id}, {"kind", "image"}}, "error 这个窗口不能调用。", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command + " " + c.args.dump());
        const auto before = analytics.events().size();
        EXPECT_EQ(invoke(c.label, c.command, c.args), c.answer);
        const auto all = analytics.events();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.counted);
    }
    // Away from the desktop she is shown nothing, and nothing is counted.
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = false; }));
    EXPECT_EQ(invoke("pet", "play_moment", {{"film", id}}), "error 人物不在桌面上，无法打开画面。");
    EXPECT_EQ(analytics.events().size(), 3u);
}

TEST_F(FilmCommands, EachOpenReplacesTheWindowBesideTheCharacter) {
    const std::string film(kMedia);
    EXPECT_EQ(invoke("pet", "play_moment", {{"film", film}}), "ok null");
    auto& window = program->shell.windows.at("film");
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.options.focusable);
    EXPECT_TRUE(window.options.transparent);
    EXPECT_TRUE(window.options.always_on_top);
    EXPECT_TRUE(window.options.skip_taskbar);
    EXPECT_FALSE(window.options.decorations);
    // What it played goes with it when it closes.
    EXPECT_TRUE(window.options.own_process);
    // The pet window at (1200, 560), 540 by 450: her box is 300 by 450 at
    // (1440, 560); the film 387 high, 258 wide, 8 px to her left.
    EXPECT_EQ(window.size, (shell::PhysicalSize{258, 387}));
    EXPECT_EQ(window.position, (shell::PhysicalPosition{1174, 623}));
    EXPECT_EQ(showing(), film);
    EXPECT_EQ(logged("film_shown").size(), 1u);

    // The pet moves: the film follows.
    pet::install_window_events(*app->contexts().pet);
    program->shell.windows.at("pet").position = {1100, 560};
    shell::WindowEvent moved;
    moved.kind = shell::WindowEventKind::moved;
    moved.label = "pet";
    moved.position = {1100, 560};
    program->shell.fire_window_event(moved);
    EXPECT_EQ(program->shell.windows.at("film").position, (shell::PhysicalPosition{1074, 623}));

    {
        std::lock_guard lock(program->shell.record_mutex);
        program->shell.calls.clear();
    }
    EXPECT_EQ(invoke("chat", "show_chat_media", {{"media", film}, {"kind", "image"}}), "ok null");
    std::vector<std::string> steps;
    for (const auto& call : program->shell.calls)
        if (call.ends_with(" film") || call.starts_with("show film")) steps.push_back(call);
    EXPECT_EQ(steps, (std::vector<std::string>{"close film", "create_window film", "show film"}));
    EXPECT_EQ(showing(), "chat-media:" + film);

    EXPECT_EQ(invoke("film", "close_film", json::object()), "ok null");
    EXPECT_EQ(film_url(), "none");
    EXPECT_EQ(showing(), std::nullopt);
}

TEST_F(FilmCommands, RefusesWhileHerWindowIsAwayOrTheOldFilmStays) {
    const std::string film(kMedia);
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = false; }));
    show("kept");
    EXPECT_EQ(invoke("pet", "play_moment", {{"film", film}}), "error 人物不在桌面上，无法打开画面。");
    EXPECT_EQ(showing(), "kept");

    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
    ASSERT_EQ(invoke("pet", "play_moment", {{"film", film}}), "ok null");
    program->shell.fail_next("close", "still going", true);
    EXPECT_EQ(invoke("pet", "play_moment", {{"film", film}}), "error 上一个画面还在收起，请稍后再点。");
    EXPECT_EQ(showing(), std::nullopt);
    const auto failed = logged("film_close_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["data"], (json{{"error", "still going"}}));
    program->shell.clear_failures();
}

TEST_F(FilmCommands, DeleteAsksTheServiceAndReportsItsStatus) {
    const std::string media(kMedia);
    EXPECT_EQ(invoke("game", "delete_chat_media", {{"media", media}}), "ok null");
    EXPECT_EQ(films->deleted(), std::vector<std::string>{media});
    service->script("POST", "/api/chat-media/" + media + "/delete", testing::DevReply::error(404, "not_found"));
    EXPECT_EQ(invoke("chat", "delete_chat_media", {{"media", media}}), "error 删除失败（HTTP 404）。");
    EXPECT_EQ(invoke("pet", "delete_chat_media", {{"media", "0190a5b2c3d47f10c123456789abcdef"}}),
              "error 媒体 Id 无效。");
    EXPECT_EQ(service->count("POST", "/api/chat-media/" + media + "/delete"), 2u);
}

}  // namespace
}  // namespace tulv::film
