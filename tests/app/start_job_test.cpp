// The companion start job: the first window by what the account lacks, the
// onboarding window's fit to the display, and the tasks a start leaves
// running. End to end against the development service's scripted players,
// on the fake platform with the real runtime, router and HTTP client.
#include "app/start_job.h"

#include <gtest/gtest.h>

#include "shell/config.h"
#include "core/state.h"
#include "characters/asset_download.h"
#include "characters/sealed_cache.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "net/http_client.h"
#include "support/dev_companion.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::app::start_job {
namespace {

using namespace std::chrono_literals;
using shell::Monitor;

Monitor display(int x, int width, int height, int work_height, double scale) {
    return Monitor{"D", {x, 0}, {width, height}, {x, 0}, {width, work_height}, scale, x == 0, 0.0};
}

TEST(OnboardingWindow, ShrinksToTheDisplaysWorkArea) {
    struct Case {
        const char* name;
        std::optional<Monitor> monitor;
        double scale;
        shell::LogicalSize size;
        std::optional<double> zoom;
    };
    const Case cases[] = {
        {"900 logical", display(0, 1600, 940, 900, 1), 0.9125, {985.5, 876}, 0.9125},
        {"1,200 logical", display(0, 1920, 1240, 1200, 1), 1, {1080, 960}, std::nullopt},
        {"900 logical at scale 2", display(0, 3200, 1880, 1800, 2), 0.9125, {985.5, 876}, 0.9125},
        {"exactly fits", display(0, 1920, 1000, 984, 1), 1, {1080, 960}, std::nullopt},
        {"no display", std::nullopt, 1, {1080, 960}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(onboarding_scale(c.monitor), c.scale);
        const auto options = onboarding_window(c.monitor);
        EXPECT_EQ(options.label, "onboarding");
        EXPECT_EQ(options.url, "index.html?view=onboarding");
        EXPECT_DOUBLE_EQ(options.size.width, c.size.width);
        EXPECT_DOUBLE_EQ(options.size.height, c.size.height);
        EXPECT_EQ(options.zoom, c.zoom);
        EXPECT_TRUE(options.centred);
        EXPECT_TRUE(options.transparent);
        EXPECT_EQ(options.background, (shell::Rgba{0, 0, 0, 0}));
    }
}

// Created centred on the primary display; another display under the
// pointer takes it to the middle of its own work area.
TEST(OnboardingWindow, StandsInTheMiddleOfTheChosenDisplay) {
    Monitor side = display(1920, 2560, 1440, 1400, 2);
    side.work_position = {1920, 40};
    struct Case {
        const char* name;
        std::optional<Monitor> monitor;
        std::optional<shell::PhysicalPosition> want;
    };
    const Case cases[] = {
        {"primary", display(0, 1920, 1240, 1200, 1), std::nullopt},
        {"no display", std::nullopt, std::nullopt},
        // 700 logical pixels of work height: shrunk to 676/960, 760.5 by
        // 676 logical, 1521 by 1352 physical.
        {"beside it at scale 2", side, shell::PhysicalPosition{1920 + 520, 40 + 24}},
        // 648 by 576: wider than the display, it starts at its left edge.
        {"a display narrower than the window", display(1920, 500, 600, 600, 1), shell::PhysicalPosition{1920, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onboarding_position(c.monitor, onboarding_window(c.monitor).size), c.want);
    }
}

TEST(MonitorAtPoint, FindsTheDisplayUnderThePoint) {
    const std::vector<Monitor> monitors = {display(0, 1920, 1080, 1040, 1), display(1920, 1280, 1024, 984, 1)};
    EXPECT_EQ(monitor_at_point(monitors, {10, 10})->position.x, 0);
    EXPECT_EQ(monitor_at_point(monitors, {1920, 1023})->position.x, 1920);
    EXPECT_EQ(monitor_at_point(monitors, {1919, 1079})->position.x, 0);
    EXPECT_EQ(monitor_at_point(monitors, {1920, 1024}), std::nullopt);
    EXPECT_EQ(monitor_at_point(monitors, {-1, 5}), std::nullopt);
}

struct CompanionStart : testing::SignedInWithCharacters {
    app::Parts make_parts() override { return recording_game_pages(); }

    bool window(std::string_view label) const { return program->shell.windows.contains(label); }
    bool pet_visible() const { return program->shell.windows.at("pet").visible; }
    core::AppSnapshot state() const { return core::read_state(app->core()).value(); }
    std::size_t catalogue_requests() const { return service->count("GET", "/api/characters"); }
};

TEST_F(CompanionStart, ANewPlayerGetsTheOnboardingWindowAndNothingElse) {
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, "new.player@example.com")), "ok");
    ASSERT_TRUE(window("onboarding"));
    // The fake display's work area (1,040) leaves room for the full size.
    EXPECT_EQ(program->shell.windows.at("onboarding").options.size, (shell::LogicalSize{1080, 960}));
    EXPECT_TRUE(game_pages.empty());
    EXPECT_FALSE(pet_visible());
    EXPECT_TRUE(app->core().session.is_signed_in());
    // No character to show, and onboarding refreshes the catalogue itself:
    // once what the start set going has ended, nothing has asked for it.
    ASSERT_TRUE(program->pump_until_ended({"show-account-character", "character-catalogue-refresh"}));
    EXPECT_EQ(catalogue_requests(), 0u);
    EXPECT_EQ(state().characterId, std::nullopt);

    // A second start brings the same window forward instead of a new one.
    program->shell.calls.clear();
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, "new.player@example.com")), "ok");
    EXPECT_NE(std::find(program->shell.calls.begin(), program->shell.calls.end(), "focus onboarding"),
              program->shell.calls.end());
}

TEST_F(CompanionStart, APlayerWithoutACharacterGetsTheGamesCommunityPage) {
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, testing::kDevUnchosenPlayer)), "ok");
    EXPECT_EQ(game_pages, std::vector<std::string>{"community"});
    EXPECT_FALSE(window("onboarding"));
    EXPECT_FALSE(pet_visible());
    EXPECT_TRUE(program->pump([&] { return catalogue_requests() == 1; }));
    EXPECT_EQ(state().characterId, std::nullopt);
}

TEST_F(CompanionStart, AReadyPlayerGetsThePetHerCharacterAndAFreshCatalogue) {
    ASSERT_EQ(testing::show(testing::start_dev_companion(*program, *service, testing::kDevReadyPlayer)), "ok");
    EXPECT_TRUE(pet_visible());
    EXPECT_TRUE(state().overlayVisible);
    EXPECT_TRUE(game_pages.empty());
    EXPECT_TRUE(program->pump([&] { return catalogue_requests() == 1; }));
    ASSERT_TRUE(program->pump([&] { return state().playback.has_value(); }));
    const auto shown = state();
    EXPECT_EQ(shown.characterId, testing::kDevRain);
    EXPECT_EQ(shown.clip.stream, "character/" + std::string(testing::kDevRain));
    EXPECT_EQ(shown.clip.label, "待机");
    EXPECT_EQ(shown.playback->ambient.kind, "idle");
    EXPECT_EQ(shown.error, std::nullopt);
    // The address the pet plays is her idle clip, byte for byte, from the
    // sealed cache the media server's object route reads.
    const auto& ambient = shown.playback->ambient;
    EXPECT_EQ(ambient.url, characters::object_url(app->shell().media_stream_base(), ambient.id));
    const auto served = characters::serve_sealed_object(app->sealed_cache(), ambient.id, std::nullopt);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, read_file(*testing::dev_media_file(ambient.id)).value());
}

TEST_F(CompanionStart, AFailedFirstWindowUndoesTheStart) {
    program->shell.fail_next("create_window", "窗口创建失败。");
    EXPECT_EQ(testing::show(testing::start_dev_companion(*program, *service, "new.player@example.com")),
              "error: 窗口创建失败。");
    EXPECT_FALSE(app->core().session.is_signed_in());
    EXPECT_EQ(testing::error_text(account::verified_profile(app->core().account)), "尚未取得已验证的账号资料。");
}

// Each start's pose rotation is a task that runs until it is aborted.
struct RotatingStart : CompanionStart {
    // The game pages recorded as before, each pose rotation a task that
    // sleeps until it is aborted.
    struct Rotations : RecordedGamePages {
        explicit Rotations(RotatingStart& test) : RecordedGamePages(test.game_pages), test(test) {}
        TaskHandle start_pose_rotation() override {
            auto forever = []() -> Task<void> { co_await sleep_for(1h); };
            test.started.push_back(test.app->spawn(forever(), "pose-rotation"));
            return test.started.back();
        }
        RotatingStart& test;
    };
    app::Parts make_parts() override {
        auto parts = CompanionStart::make_parts();
        parts.game_window = std::make_shared<Rotations>(*this);
        return parts;
    }
    std::vector<TaskHandle> started;
};

TEST_F(RotatingStart, EachStartAbortsThePreviousStartsTasks) {
    start_attention(*app);
    start_attention(*app);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(program->pump([&] { return started[0].is_finished(); }));
    EXPECT_FALSE(started[1].is_finished());
    // Once both attention starts have settled, one start's tasks run.
    const auto running = [&](std::string_view name) {
        return std::ranges::count(running_task_names(app->runtime().executor()), name);
    };
    EXPECT_TRUE(program->pump([&] { return running("attention-start") == 0 && running("activity-upload") == 1; }))
        << "the first start's upload still runs";
    EXPECT_EQ(running("pose-rotation"), 1);
}

}  // namespace
}  // namespace tulv::app::start_job
