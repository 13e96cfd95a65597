#include "pet/placement.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/clock.h"
#include "base/wake.h"
#include "log/logger.h"
#include "pet/pet_window.h"
#include "pet/window_events.h"
#include "support/app_fixture.h"
#include "support/program.h"
#include "support/poll.h"

namespace tulv::pet {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const shell::Monitor kPrimary{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true};
const shell::Monitor kSecond{"B", {1920, 0}, {1920, 1080}, {1920, 0}, {1920, 1080}, 1.0, false};

// The pet window on the fake shell, 540 × 640 at the top left.
struct PetFixture {
    // `save_clock`, when given, times the position save.
    explicit PetFixture(std::vector<shell::Monitor> monitors = {kPrimary},
                        std::shared_ptr<WaitClock> save_clock = nullptr)
        : f({}, {}, {}, [save_clock = std::move(save_clock)](Runtime&) {
              app::Parts parts;
              parts.pet_save_clock = save_clock;
              return parts;
          }) {
        f.shell.monitor_list = std::move(monitors);
        auto& pet = f.shell.windows["pet"];
        pet.visible = true;
        pet.size = {540, 640};
    }
    std::filesystem::path file() const { return position_path(f.root.path()); }
    SavedPosition saved() const { return load_pet_position(f.root.path()).value().value(); }
    shell::PhysicalPosition where() { return f.shell.windows["pet"].position; }
    // The `error` of each `window_position_state_warning`.
    std::vector<std::string> warnings() const {
        log::flush_log();
        std::vector<std::string> out;
        for (const auto& line : testing::read_lines(f.root / "work/logs/app.jsonl")) {
            const auto record = json::parse(line);
            if (record["event"] == "window_position_state_warning") out.push_back(record["data"]["error"]);
        }
        return out;
    }
    testing::AppFixture f;
};

TEST(PetRestore, FirstStartDocksAtTheDefaultPlace) {
    PetFixture p;
    ASSERT_TRUE(restore_pet_window(*p.f.app->contexts().pet));
    // 32 px in from the work area's right edge, 2 px below the panel line.
    EXPECT_EQ(p.where(), (shell::PhysicalPosition{1920 - 32 - 540, 1040 + 2 - 640}));
    EXPECT_FALSE(p.f.shell.windows["pet"].focusable);
    EXPECT_TRUE(p.f.app->pet_window().dock.docked);
    const auto saved = p.saved();
    EXPECT_EQ(saved.right, 1920 - 32);
    EXPECT_EQ(saved.bottom, 1042);
    EXPECT_TRUE(saved.docked);
    EXPECT_TRUE(p.warnings().empty());
}

TEST(PetRestore, ComesBackOnTheSameDisplaysOnly) {
    struct Case {
        const char* name;
        std::vector<shell::Monitor> now;
        shell::PhysicalPosition want;
        bool docked;
    };
    // Stored undocked at right 900, bottom 700 on both displays.
    const Case cases[] = {
        {"same set", {kPrimary, kSecond}, {900 - 540, 700 - 640}, false},
        {"same set listed the other way", {kSecond, kPrimary}, {900 - 540, 700 - 640}, false},
        {"one display unplugged", {kPrimary}, {1920 - 32 - 540, 402}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetFixture p(c.now);
        testing::write_file(p.file(), write_position({900, 700, display_list(std::vector{kPrimary, kSecond}), false}));
        ASSERT_TRUE(restore_pet_window(*p.f.app->contexts().pet));
        EXPECT_EQ(p.where(), c.want);
        EXPECT_EQ(p.f.app->pet_window().dock.docked, c.docked);
        EXPECT_EQ(p.saved().displays.size(), c.now.size());
        EXPECT_TRUE(p.warnings().empty());
    }
}

TEST(PetRestore, StoredDockedOrNearTheLineDocks) {
    struct Case {
        const char* name;
        std::string docked;
        int bottom;
        int want_y;
    };
    const Case cases[] = {
        {"docked", "true", 500, 402},
        {"no docked key, 40 px above: the snap rule docks", "", 1002, 402},
        {"no docked key, 300 px above: stays", "", 742, 742 - 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetFixture p;
        const std::string docked = c.docked.empty() ? "" : ",\"docked\":" + c.docked;
        testing::write_file(p.file(), R"({"right":1200,"bottom":)" + std::to_string(c.bottom) +
                                          R"(,"displays":[{"name":"A","x":0,"y":0,"width":1920,"height":1080,)"
                                          R"("scale_factor":1.0}])" + docked + "}");
        ASSERT_TRUE(restore_pet_window(*p.f.app->contexts().pet));
        EXPECT_EQ(p.where(), (shell::PhysicalPosition{1200 - 540, c.want_y}));
    }
}

TEST(PetRestore, BadFilesWarnAndStillPlaceTheWindow) {
    {
        PetFixture p;
        testing::write_file(p.file(), R"({"right":1,"right":1,"bottom":2,"displays":[]})");
        ASSERT_TRUE(restore_pet_window(*p.f.app->contexts().pet));
        EXPECT_EQ(p.where(), (shell::PhysicalPosition{1348, 402}));
        EXPECT_TRUE(p.saved().docked);
        EXPECT_EQ(p.warnings(), std::vector<std::string>{std::string(kPositionMalformed)});
    }
    {
        // A folder where the file should be: it can be neither read nor
        // replaced; both texts are logged, joined by a space.
        PetFixture p;
        std::filesystem::create_directories(p.file());
        ASSERT_TRUE(restore_pet_window(*p.f.app->contexts().pet));
        EXPECT_EQ(p.where(), (shell::PhysicalPosition{1348, 402}));
        EXPECT_EQ(p.warnings(),
                  std::vector<std::string>{std::string(kPositionUnreadable) + " " + std::string(kPositionNotSaved)});
    }
}

TEST(PetRestore, StartUpFailsWhenTheWindowCannotMove) {
    PetFixture p;
    p.f.shell.fail_next("set_position", "移动失败", true);
    EXPECT_EQ(restore_pet_window(*p.f.app->contexts().pet).error(), "移动失败");
    // Without a pet window there is nothing to do.
    testing::AppFixture bare;
    EXPECT_TRUE(restore_pet_window(*bare.app->contexts().pet));
    EXPECT_FALSE(std::filesystem::exists(position_path(bare.root.path())));
}

// The start-up's form: the main thread only places the window (the fake
// shell's loop aborts on file work); the read comes before and the write
// after, both on the blocking pool. `placed` runs on the loop, also when the
// window could not be placed (logged; the program goes on).
TEST(PetRestore, TheStartUpReadsAndWritesOffTheMainThread) {
    struct Case { std::string name; bool move_fails; std::vector<std::string> want_logged; };
    const Case cases[] = {
        {"placed", false, {}},
        // The scale's resize moves the window too, and fails first.
        {"cannot move", true, {"pet_scale_restore_failed", "window_position_restore_failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PetFixture p;
        if (c.move_fails) p.f.shell.fail_next("set_position", "移动失败", true);
        std::atomic<int> placed{0};
        p.f.shell.post_to_main([&] { start_pet_restore(*p.f.app->contexts().pet, [&] { ++placed; }); });
        p.f.shell.drain_main();
        ASSERT_TRUE(testing::wait_until([&] {
            p.f.shell.drain_main();
            return placed.load() == 1;
        }, 10s));
        EXPECT_FALSE(p.f.shell.windows["pet"].focusable);
        if (!c.move_fails) {
            EXPECT_EQ(p.where(), (shell::PhysicalPosition{1920 - 32 - 540, 1040 + 2 - 640}));
            ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(p.file()); }, 10s));
            EXPECT_EQ(p.saved().right, 1920 - 32);
            EXPECT_TRUE(p.saved().docked);
        }
        EXPECT_EQ(p.f.log_events(), c.want_logged);
    }
    // Without a pet window the caller goes on at once.
    testing::AppFixture bare;
    bool placed = false;
    start_pet_restore(*bare.app->contexts().pet, [&] { placed = true; });
    EXPECT_TRUE(placed);
}

TEST(PetRestore, KeepsTheCornerAcrossAScaleChange) {
    settings::player_settings::PlayerSettings settings;
    settings.scale = 2.0;
    testing::AppFixture scaled(settings);
    scaled.shell.monitor_list = {kPrimary};
    scaled.shell.windows["pet"].size = {540, 640};
    testing::write_file(position_path(scaled.root.path()),
                        write_position({1500, 900, display_list(std::vector{kPrimary}), false}));
    ASSERT_TRUE(restore_pet_window(*scaled.app->contexts().pet));
    EXPECT_EQ(scaled.shell.windows["pet"].size, (shell::PhysicalSize{840, 900}));
    EXPECT_EQ(scaled.shell.windows["pet"].position, (shell::PhysicalPosition{1500 - 840, 0}));
}

// The save's clock: time stands still and every wait lasts until the test
// opens the gate; counts the waits begun and the waits that ended by the
// gate (an aborted save never gets past its `co_await`).
struct SaveGate final : WaitClock {
    std::chrono::steady_clock::time_point now() override { return {}; }
    Task<void> sleep_until(std::chrono::steady_clock::time_point at) override;

    WakeAll gate;
    std::atomic<int> begun{0};
    std::atomic<int> passed{0};
};

Task<void> gated_wait(SaveGate* g) {
    auto ticket = g->gate.listen(co_await boost::asio::this_coro::executor);
    ++g->begun;
    co_await ticket->wait(std::nullopt);
    ++g->passed;
}

Task<void> SaveGate::sleep_until(std::chrono::steady_clock::time_point at) {
    EXPECT_EQ(at - now(), 250ms);
    return gated_wait(this);
}

bool eventually(const std::function<bool()>& done) { return tulv::testing::wait_until(done, 10s); }

TEST(PetPositionSave, ARunOfMovesWritesOnceAfterTheLast) {
    const auto gate = std::make_shared<SaveGate>();
    PetFixture p({kPrimary}, gate);
    SaveGate& g = *gate;
    install_window_events(*p.f.app->contexts().pet);
    // Each move comes while the save of the one before waits; the handle of
    // every save started is kept, to see them end.
    std::vector<TaskHandle> saves;
    for (int x : {10, 20, 30}) {
        p.f.shell.windows["pet"].position = {x, 100};
        shell::WindowEvent moved;
        moved.label = "pet";
        moved.position = {x, 100};
        p.f.shell.fire_window_event(moved);
        saves.push_back(p.f.app->core().position_save_task.lock().value()->value());
        ASSERT_TRUE(eventually([&] { return g.begun == static_cast<int>(saves.size()); })) << x;
    }
    // The saves a later move replaced ended in their waits.
    ASSERT_TRUE(eventually([&] { return saves[0].is_finished() && saves[1].is_finished(); }));
    // The last save waits: nothing is written while the wait lasts, however long.
    EXPECT_FALSE(saves[2].is_finished());
    EXPECT_FALSE(std::filesystem::exists(p.file()));
    // The gate opens the wait still running; the save asks the window on the
    // main thread, which the test plays.
    g.gate.notify_all();
    ASSERT_TRUE(eventually([&] {
        p.f.shell.drain_main();
        return saves[2].is_finished();
    }));
    // Once every save has ended, only the last got past its wait: one write.
    EXPECT_EQ(g.passed, 1);
    ASSERT_TRUE(std::filesystem::exists(p.file()));
    EXPECT_EQ(p.saved().right, 30 + 540);
}

}  // namespace
}  // namespace tulv::pet
