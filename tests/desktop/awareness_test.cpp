// The companion start's attention step as the program wires it, on a fake
// desktop: the loop publishes what is in front to every window (`app-state`),
// a changed window is published again, a steady one is not, and exit's
// activity stop saves the day being recorded.
#include "desktop/awareness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/contexts.h"
#include "desktop/context.h"
#include "app/exit.h"
#include "core/state.h"
#include "base/runtime.h"
#include "desktop/attention_settings.h"
#include "desktop/recorded_day.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace tulv::desktop {
namespace {

// A window the test changes; everything else quiet.
class SetSenses final : public Senses {
public:
    Result<std::optional<ForegroundInfo>> read_foreground(bool) override {
        std::lock_guard lock(mutex);
        return std::optional<ForegroundInfo>{ForegroundInfo{window, false, 1}};
    }
    Presence presence() override { return {}; }
    bool sound_playing() override { return false; }

    std::mutex mutex;
    core::ForegroundWindow window{"Editor", "notes.txt - Editor", "editor"};
};

std::optional<core::ForegroundWindow> attention(app::App& app) {
    auto state = core::read_state(app.core());
    return state ? state->attention : std::nullopt;
}

TEST(AttentionStep, PublishesTheWindowInFrontAndSavesTheDayAtExit) {
    auto senses = std::make_shared<SetSenses>();
    testing::AppFixture fixture({}, [&senses](app::Platform& platform) { platform.awareness.senses = senses; });
    auto& app = *fixture.app;
    (void)start_awareness(*app.contexts().desktop);
    ASSERT_TRUE(testing::wait_until([&] { return attention(app) == senses->window; }, std::chrono::seconds(30)));
    {
        std::lock_guard lock(senses->mutex);
        senses->window.title = "draft.txt - Editor";
    }
    ASSERT_TRUE(testing::wait_until([&] { return attention(app) == senses->window; }, std::chrono::seconds(30)));
    // The state changes before its event goes out: the count waits for the
    // event of the second change.
    const auto published = [&] {
        std::lock_guard lock(fixture.shell.record_mutex);
        return std::ranges::count_if(fixture.shell.emitted, [](const auto& e) { return e.event == "app-state"; });
    };
    ASSERT_TRUE(testing::wait_until([&] { return published() >= 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(published(), 2) << "one event per change, none for the ticks in between";

    // The loop ends first, so the day stands still while it is compared.
    for (const auto& task : **app.core().companion_tasks.lock()) task.abort();
    ASSERT_TRUE(testing::wait_until(
        [&] {
            const auto names = running_task_names(app.runtime().executor());
            return std::ranges::find(names, "attention-loop") == names.end();
        },
        std::chrono::seconds(30)));
    app::shutdown_flush(app, {[&app] { return activity_stop(*app.contexts().desktop); }});
    auto& store = app.awareness().activity;
    const auto date = (**store.recorded_day.lock())->date;
    EXPECT_EQ(day_file::read_day_file(store.folder, date), recorded_day::activity_day_cached(store, date, std::time(nullptr)))
        << "exit saved the day as it stands";
}

TEST(AttentionStep, AMalformedFilterFileIsShownAndStartsNoTask) {
    auto senses = std::make_shared<SetSenses>();
    testing::AppFixture fixture({}, [&senses](app::Platform& platform) { platform.awareness.senses = senses; });
    auto& app = *fixture.app;
    const auto file = app.core().data_dir / attention_settings::kAttentionFile;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"ignore_titles": "Private"})";
    (void)start_awareness(*app.contexts().desktop);
    const auto error = [&] {
        auto state = core::read_state(app.core());
        return state ? state->attentionError : std::nullopt;
    };
    ASSERT_TRUE(testing::wait_until([&] { return error().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(error(), std::string(attention_settings::kMalformed));
    const auto names = running_task_names(app.runtime().executor());
    for (const char* task : {"attention-loop", "now-playing", "activity-upload"})
        EXPECT_EQ(std::ranges::find(names, task), names.end()) << task << " waits for the next start";
}

}  // namespace
}  // namespace tulv::desktop
