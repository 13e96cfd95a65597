// The tray menu's entries as the player chooses them on the fake tray: the
// switches stored in the settings file with their marks following (also
// when the file cannot be written), quiet mode from the submenu, the
// character shown and hidden, the login window before sign-in, and the
// "restart" entry that ends the program or restarts into a waiting update.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/config.h"
#include "app/setup.h"
#include "core/state.h"
#include "base/read_file.h"
#include "components/components.h"
#include "components/relaunch.h"
#include "settings/locale_store.h"
#include "support/app_fixture.h"
#include "support/dev_service_catalogue.h"
#include "support/test_helpers.h"
#include "support/poll.h"
#include "tray/tray_actions.h"
#include "tray/context.h"
#include "tray/tray_sync.h"

namespace tulv::app {
namespace {

using nlohmann::json;

struct TrayMenu : ::testing::Test {
    void SetUp() override {
        auto& texts = f.app->core().catalogue.state;
        ASSERT_TRUE(settings::locale_store::accept_catalog(texts, tulv::testing::development_catalogue().value()));
        ASSERT_TRUE(settings::locale_store::store_locale(texts, "zh"));
        f.app->core().session.set_signed_in(true);
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(f.shell.create_window(pet));
        f.app->tray_state().icon_up = true;
        shell::TrayIconOptions options;
        options.id = std::string(tray::kTrayId);
        options.tooltip = "Tulv";
        options.on_menu = [this](const std::string& id) { tray::on_tray_menu(*f.app->contexts().tray, id); };
        ASSERT_TRUE(f.tray.create_icon(std::move(options)));
        ASSERT_TRUE(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced));
    }

    testing::FakeTrayIcon& icon() { return *f.tray.icon(tray::kTrayId); }
    // Chooses the entry and plays the main thread until the action has
    // finished, then once more: the forced refresh it queued last has run.
    void choose(std::string_view id) {
        const auto& finished = f.app->tray_state().actions_finished;
        const auto before = finished.load();
        ASSERT_TRUE(icon().choose(id));
        (void)tulv::testing::wait_until([&] { return finished.load() != before; }, std::chrono::seconds(10), [&] {
            f.shell.drain_main();
            tulv::testing::sleep_a_little();
        });
        ASSERT_EQ(finished.load(), before + 1) << id;
        f.shell.drain_main();
    }
    std::vector<json> failures() {
        log::flush_log();
        std::vector<json> out;
        for (const auto& line : tulv::testing::read_lines(f.root / "work/logs/app.jsonl"))
            if (auto parsed = json::parse(line); parsed["event"] == "tray_action_failed") out.push_back(parsed["data"]);
        return out;
    }
    bool muted() { return f.app->core().settings.lock().value()->muted; }
    // Set once the stored switch has been applied to the companion state.
    int volume() { return core::read_state(f.app->core()).value().replyVolume; }

    // The update's exit request, counted instead of ending the loop.
    std::atomic<int> exits{0};
    struct CountedExit final : components::BlankUpdateSteps {
        explicit CountedExit(std::atomic<int>& exits) : exits(exits) {}
        void request_exit() override { exits.fetch_add(1); }
        std::atomic<int>& exits;
    };
    tulv::testing::AppFixture f{{}, {}, {}, [this](Runtime&) {
                                    Parts parts;
                                    parts.update_wiring = [this](App&) {
                                        components::UpdateWiring wiring;
                                        wiring.steps = std::make_shared<CountedExit>(exits);
                                        return wiring;
                                    };
                                    return parts;
                                }};
};

TEST_F(TrayMenu, MuteTwiceStoresBothAndTheMarkFollows) {
    const auto path = settings::player_settings::player_settings_path(f.root.path());
    choose("mute");
    EXPECT_TRUE(muted());
    EXPECT_TRUE(icon().entry("mute")->checked);
    EXPECT_TRUE(settings::player_settings::load_player_settings(f.root.path()).value().muted);
    EXPECT_EQ(core::read_state(f.app->core()).value().replyVolume, 0);

    choose("mute");
    EXPECT_FALSE(muted());
    EXPECT_FALSE(icon().entry("mute")->checked);
    EXPECT_FALSE(settings::player_settings::load_player_settings(f.root.path()).value().muted);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(failures().empty());
}

TEST_F(TrayMenu, AnUnwritableFileKeepsTheOldMark) {
    // A folder where the file should be: the atomic rename onto it fails.
    std::filesystem::create_directories(settings::player_settings::player_settings_path(f.root.path()) / "in-the-way");
    choose("mute");
    EXPECT_FALSE(muted());
    EXPECT_FALSE(icon().entry("mute")->checked);  // the desktop flipped it; the refresh puts it back
    const auto logged = failures();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["id"], "mute");
}

TEST_F(TrayMenu, QuietForAnHourEnablesQuietOff) {
    choose("quiet-hour");
    EXPECT_TRUE(core::read_state(f.app->core()).value().quiet);
    EXPECT_TRUE(icon().entry("quiet-off")->enabled);
    choose("quiet-off");
    EXPECT_FALSE(core::read_state(f.app->core()).value().quiet);
    EXPECT_FALSE(icon().entry("quiet-off")->enabled);
}

TEST_F(TrayMenu, ToggleShowsAndHidesOrOpensTheLoginWindowSignedOut) {
    choose("toggle");
    EXPECT_TRUE(f.shell.windows.at("pet").visible);
    EXPECT_EQ(icon().entry("toggle")->text, "隐藏角色");

    f.app->core().session.set_signed_in(false);
    choose("toggle");
    EXPECT_TRUE(f.shell.windows.at("pet").visible);
    EXPECT_TRUE(f.shell.windows.contains("login"));
}

TEST_F(TrayMenu, RestartEndsTheProgramOrRestartsIntoTheWaitingUpdate) {
    f.app->tray_state().update_waiting = true;
    ASSERT_TRUE(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::forced));
    const auto quits = [&] { return std::count(f.shell.calls.begin(), f.shell.calls.end(), "quit"); };
    const auto relaunch_file = f.root.path() / components::kRelaunchFile;

    // Nothing staged in this run: a plain end, no record of the windows.
    choose("restart");
    EXPECT_EQ(quits(), 1);
    EXPECT_EQ(exits.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(relaunch_file));

    // A staged release waits: the update's restart, which records the windows.
    f.app->components().update().ready = true;
    choose("restart");
    // The restart asks the main thread which windows exist: played here.
    ASSERT_TRUE(tulv::testing::wait_until([&] { return exits.load() == 1; }, std::chrono::seconds(10), [&] {
        f.shell.drain_main();
        tulv::testing::sleep_a_little();
    }));
    EXPECT_EQ(quits(), 1);
    EXPECT_TRUE(f.app->components().update().restart_requested.load());
    EXPECT_EQ(read_file(relaunch_file).value_or(""), R"({"overlay":false,"game":false,"chat":false,"idle":null})");
}

}  // namespace
}  // namespace tulv::app
