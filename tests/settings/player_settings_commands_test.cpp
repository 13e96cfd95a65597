#include "settings/player_settings_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/async_lock.h"
#include "base/runtime.h"
#include "shell/shortcuts.h"
#include "support/fake_autostart.h"
#include "support/fake_loop.h"
#include "support/fake_shortcut_actions.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::settings::player_settings_commands {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;
using testing::read_text;
using testing::read_lines;

// A shortcut facility that another program can hold keys of, and that can be
// told to refuse giving a particular key back.
class ScriptedShortcuts final : public shell::GlobalShortcuts {
public:
    void set_handler(shell::ShortcutHandler) override {}
    Result<> register_shortcut(const shell::Shortcut& s) override {
        calls.push_back("register " + shell::shortcut_text(s));
        if (on_register) on_register();
        if (registered.contains(shell::shortcut_text(s))) return fail("已经注册。");
        if (held_elsewhere.contains(shell::shortcut_text(s))) return fail("被其他程序占用。");
        registered.insert(shell::shortcut_text(s));
        return {};
    }
    Result<> unregister_shortcut(const shell::Shortcut& s) override {
        calls.push_back("unregister " + shell::shortcut_text(s));
        if (auto it = refuse_release.find(shell::shortcut_text(s)); it != refuse_release.end()) return fail(it->second);
        if (!registered.erase(shell::shortcut_text(s))) return fail("没有注册。");
        return {};
    }
    bool is_registered(const shell::Shortcut& s) const override {
        return registered.contains(shell::shortcut_text(s));
    }

    std::set<std::string> registered;
    std::set<std::string> held_elsewhere;
    std::map<std::string, std::string> refuse_release;
    std::vector<std::string> calls;
    // Runs at every registration, while the save is under way.
    std::function<void()> on_register;
};

// Records the steps after a save; quiet mode answers `quiet`.
class RecordedFollowUps final : public FollowUps {
public:
    explicit RecordedFollowUps(std::vector<std::string>& steps) : m_steps(steps) {}
    Result<> apply_quiet() override { return quiet; }
    void tray_sync() override { m_steps.push_back("tray"); }
    void wake_computer_beat(bool changed) override { m_steps.push_back(changed ? "beat agents-changed" : "beat"); }
    void wake_desktop_awareness() override { m_steps.push_back("awareness"); }

    Result<> quiet;

private:
    std::vector<std::string>& m_steps;
};

struct SaveFixture {
    SaveFixture() {
        shortcuts.registered = {"Ctrl+Alt+N", "Ctrl+Alt+X"};
        launch.set_enabled(true);
    }

    // Runs the save's task, this thread playing the main loop until it
    // answers.
    Result<PlayerSettings> save(PlayerSettings submitted) {
        auto answer = boost::asio::co_spawn(
            runtime.executor(),
            save_player_settings(SaveContext{settings, root.path(), loop, shortcuts, launch, logger, &follow, actions,
                                             save_lock, runtime.blocking_executor()},
                                 std::move(submitted)),
            boost::asio::use_future);
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) loop.drain_main();
        loop.drain_main();
        return answer.get();
    }

    std::string file() const {
        auto path = settings::player_settings::player_settings_path(root.path());
        return std::filesystem::is_regular_file(path) ? read_text(path) : "";
    }

    std::vector<std::string> log_events() const {
        std::vector<std::string> events;
        auto path = root / "work/logs/app.jsonl";
        log::flush_log();
        if (!std::filesystem::exists(path)) return events;
        for (const auto& line : read_lines(path)) events.push_back(json::parse(line)["event"]);
        return events;
    }

    testing::TempDir root;
    Guarded<PlayerSettings> settings;
    ScriptedShortcuts shortcuts;
    testing::FakeLaunchAtLogin launch;
    log::Logger logger{root / "work/logs", "session"};
    std::vector<std::string> steps;
    RecordedFollowUps follow{steps};
    testing::FakeShortcutActions actions{{settings::ShortcutAction::summon, settings::ShortcutAction::capture}};
    testing::FakeLoop loop;
    Runtime runtime{1, 1};
    AsyncLock save_lock{runtime.executor()};
};

std::string show(const Result<PlayerSettings>& r) {
    return r ? "ok: " + settings::player_settings::write_player_settings(*r) : "error: " + r.error();
}

std::string registered(const ScriptedShortcuts& s) {
    std::string out;
    for (const auto& k : s.registered) out += (out.empty() ? "" : " ") + k;
    return out;
}

TEST(SaveSettings, ShortcutTransactionsAndTheirRollback) {
    struct Case {
        std::string name;
        std::string summon;
        std::string capture;
        std::vector<std::string> held_elsewhere;
        std::map<std::string, std::string> refuse_release;
        std::string want;  // "ok" or the error
        std::string want_registered;
    };
    const std::string summon_taken = "这个呼唤快捷键不可用，可能已被其他程序占用。请选择另一个组合。";
    const std::string capture_taken = "这个截图快捷键不可用，可能已被其他程序占用。请选择另一个组合。";
    const Case cases[] = {
        {"both change", "Ctrl+Alt+M", "Ctrl+Alt+Y", {}, {}, "ok", "Ctrl+Alt+M Ctrl+Alt+Y"},
        {"swap", "Ctrl+Alt+X", "Ctrl+Alt+N", {}, {}, "ok", "Ctrl+Alt+N Ctrl+Alt+X"},
        {"new summon held elsewhere", "Ctrl+Alt+M", "Ctrl+Alt+X", {"Ctrl+Alt+M"}, {}, summon_taken,
         "Ctrl+Alt+N Ctrl+Alt+X"},
        {"new capture held elsewhere", "Ctrl+Alt+M", "Ctrl+Alt+Y", {"Ctrl+Alt+Y"}, {}, capture_taken,
         "Ctrl+Alt+N Ctrl+Alt+X"},
        {"old capture kept by the facility", "Ctrl+Alt+M", "Ctrl+Alt+Y", {}, {{"Ctrl+Alt+X", "系统拒绝。"}},
         "无法替换原截图快捷键：系统拒绝。", "Ctrl+Alt+N Ctrl+Alt+X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        for (const auto& k : c.held_elsewhere) f.shortcuts.held_elsewhere.insert(k);
        f.shortcuts.refuse_release = c.refuse_release;

        PlayerSettings submitted;
        submitted.summon_shortcut = c.summon;
        submitted.capture_shortcut = c.capture;
        submitted.launch_at_startup = false;
        auto saved = f.save(submitted);

        EXPECT_EQ(saved ? "ok" : saved.error(), c.want);
        EXPECT_EQ(registered(f.shortcuts), c.want_registered);
        const auto in_force = *f.settings.lock().value();
        const auto file = f.file();
        if (c.want == "ok") {
            EXPECT_EQ(in_force.summon_shortcut, c.summon);
            EXPECT_EQ(in_force.capture_shortcut, c.capture);
            EXPECT_EQ(file, settings::player_settings::write_player_settings_file_text(in_force).value());
            EXPECT_EQ(f.launch.calls(), std::vector<bool>{false});
        } else {
            // A refused save leaves the old settings in force everywhere.
            EXPECT_EQ(in_force, PlayerSettings{});
            EXPECT_TRUE(f.steps.empty());
            EXPECT_TRUE(f.log_events().empty());
            EXPECT_EQ(file, "");
            EXPECT_TRUE(f.launch.calls().empty());
            EXPECT_TRUE(f.launch.enabled());
        }
    }
}

TEST(SaveSettings, WithoutHandlersNoKeyIsGrabbedAndTheTextsAreStillChecked) {
    SaveFixture f;
    f.actions.handled.clear();
    f.shortcuts.registered.clear();
    PlayerSettings submitted;
    submitted.summon_shortcut = "alt+ctrl+m";
    ASSERT_EQ(show(f.save(submitted)).substr(0, 3), "ok:");
    EXPECT_TRUE(f.shortcuts.calls.empty());
    EXPECT_EQ(f.settings.lock().value()->summon_shortcut, "Ctrl+Alt+M");
    submitted.summon_shortcut = "Ctrl+N";
    EXPECT_EQ(show(f.save(submitted)), "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。");
    EXPECT_TRUE(f.shortcuts.calls.empty());
}

// The save answers once the file and the launch entry hold the record.
TEST(SaveSettings, TheAnswerComesAfterTheFileAndTheLaunchEntryAreWritten) {
    SaveFixture f;
    PlayerSettings first;
    first.volume = 10;
    first.launch_at_startup = false;
    PlayerSettings second;
    second.volume = 20;
    second.launch_at_startup = true;
    ASSERT_TRUE(f.save(first));
    EXPECT_NE(f.file().find("\"volume\": 10"), std::string::npos) << f.file();
    EXPECT_EQ(f.launch.calls(), std::vector<bool>{false});
    EXPECT_FALSE(f.launch.enabled());

    ASSERT_TRUE(f.save(second));
    EXPECT_EQ(f.file(), settings::player_settings::write_player_settings_file_text(*f.settings.lock().value()).value());
    EXPECT_NE(f.file().find("\"volume\": 20"), std::string::npos) << f.file();
    EXPECT_EQ(f.launch.calls(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(f.launch.enabled());
}

// A login entry or a file that cannot be written is the answer, and every
// earlier step is taken back: the login entry, then the shortcuts; the
// record and the file stay as they were.
TEST(SaveSettings, AFailedWriteIsAnsweredAndUndoesTheSave) {
    struct Case {
        std::string name;
        std::function<void(SaveFixture&)> break_it;
        std::string want;
        std::vector<bool> want_launch_calls;
    };
    const Case cases[] = {
        {"a file where the settings folder goes",
         [](SaveFixture& f) { testing::write_file(f.root / "work/app", "not a folder"); }, "无法保存玩家设置。",
         {false, true}},
        {"a folder where the settings file goes",
         [](SaveFixture& f) {
             std::filesystem::create_directories(settings::player_settings::player_settings_path(f.root.path()) /
                                                 "inside");
         },
         "无法保存玩家设置。", {false, true}},
        {"the login entry refused", [](SaveFixture& f) { f.launch.fail_with("无法关闭系统开机启动。"); },
         "无法关闭系统开机启动。", {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        c.break_it(f);
        PlayerSettings submitted;
        submitted.volume = 30;
        submitted.summon_shortcut = "Ctrl+Alt+M";
        submitted.launch_at_startup = false;

        EXPECT_EQ(show(f.save(submitted)), "error: " + c.want);
        EXPECT_EQ(*f.settings.lock().value(), PlayerSettings{});
        EXPECT_EQ(f.file(), "");
        EXPECT_EQ(f.launch.calls(), c.want_launch_calls);
        EXPECT_TRUE(f.launch.enabled());
        EXPECT_EQ(registered(f.shortcuts), "Ctrl+Alt+N Ctrl+Alt+X");
        EXPECT_TRUE(f.steps.empty());
        EXPECT_TRUE(f.log_events().empty());
    }
}

TEST(SaveSettings, AFailedWriteKeepsTheFileThatWasThereAndTheNextSaveWrites) {
    SaveFixture f;
    PlayerSettings first;
    first.volume = 10;
    ASSERT_TRUE(f.save(first));
    const auto kept = f.file();
    ASSERT_FALSE(kept.empty());

    // The settings folder is replaced by a file: nothing can be written.
    std::filesystem::rename(f.root / "work/app", f.root / "work/app-moved");
    testing::write_file(f.root / "work/app", "not a folder");
    PlayerSettings second;
    second.volume = 20;
    EXPECT_EQ(show(f.save(second)), "error: 无法保存玩家设置。");
    EXPECT_EQ(f.settings.lock().value()->volume, 10);

    std::filesystem::remove(f.root / "work/app");
    std::filesystem::rename(f.root / "work/app-moved", f.root / "work/app");
    EXPECT_EQ(f.file(), kept);
    ASSERT_TRUE(f.save(second));
    EXPECT_EQ(f.settings.lock().value()->volume, 20);
    EXPECT_EQ(f.file(), settings::player_settings::write_player_settings_file_text(*f.settings.lock().value()).value());
}

// The fields the page does not own may change while a save waits for the
// main thread or the disk; their writers' changes are kept.
TEST(SaveSettings, AChangeAnotherWriterMakesMeanwhileIsKept) {
    SaveFixture f;
    f.shortcuts.on_register = [&f] {
        auto current = f.settings.lock().value();
        current->scale = 1.7;
        current->quiet_until = settings::player_settings::QuietForever{};
    };
    PlayerSettings submitted;
    submitted.summon_shortcut = "Ctrl+Alt+M";
    submitted.volume = 40;
    auto saved = f.save(submitted);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->scale, 1.7);
    EXPECT_EQ(saved->quiet_until, settings::player_settings::QuietUntil{settings::player_settings::QuietForever{}});
    EXPECT_EQ(saved->volume, 40);
    EXPECT_EQ(*f.settings.lock().value(), *saved);
    EXPECT_EQ(f.file(), settings::player_settings::write_player_settings_file_text(*saved).value());
}

TEST(SaveSettings, UnchangedShortcutsAreRegisteredOnlyWhenNotHeld) {
    SaveFixture f;
    ASSERT_TRUE(f.save(PlayerSettings{}));
    EXPECT_TRUE(f.shortcuts.calls.empty());

    // The summon shortcut failed to register at start-up: a save takes it,
    // and is refused while another program still holds it.
    f.shortcuts.registered.erase("Ctrl+Alt+N");
    f.shortcuts.held_elsewhere.insert("Ctrl+Alt+N");
    EXPECT_EQ(show(f.save(PlayerSettings{})),
              "error: 这个呼唤快捷键不可用，可能已被其他程序占用。请选择另一个组合。");
    f.shortcuts.held_elsewhere.clear();
    f.shortcuts.calls.clear();
    ASSERT_TRUE(f.save(PlayerSettings{}));
    EXPECT_EQ(f.shortcuts.calls, std::vector<std::string>{"register Ctrl+Alt+N"});
}

TEST(SaveSettings, OwnFieldsAreKeptAndTheAnswerIsNormalised) {
    SaveFixture f;
    {
        auto current = f.settings.lock().value();
        current->plugins = {settings::player_settings::Plugin{"files", "npx", {"-y"}, {}, true}};
        current->apps_enabled = false;
        current->apps_scanned_at = 1700000000;
        current->quiet_until = settings::player_settings::QuietForever{};
        current->scale = 1.5;
    }
    PlayerSettings submitted;
    submitted.capture_shortcut = "shift+ctrl+x";
    submitted.summon_shortcut = " n + alt + ctrl ";
    submitted.computer_agents = {"codex", "qwen", "codex", "robot"};
    submitted.plugins = {};
    submitted.apps_scanned_at = 5;
    submitted.quiet_until.reset();
    submitted.scale = 0.9;
    submitted.apps_enabled = true;
    submitted.volume = 40;

    auto saved = f.save(submitted);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->summon_shortcut, "Ctrl+Alt+N");
    EXPECT_EQ(saved->capture_shortcut, "Ctrl+Shift+X");
    EXPECT_EQ(saved->computer_agents, (std::vector<std::string>{"tulv", "codex", "qwen"}));
    ASSERT_EQ(saved->plugins.size(), 1u);
    EXPECT_EQ(saved->plugins[0].name, "files");
    EXPECT_EQ(saved->quiet_until, settings::player_settings::QuietUntil{settings::player_settings::QuietForever{}});
    EXPECT_EQ(saved->scale, 1.5);
    // Switching the software scan on forgets when it last ran.
    EXPECT_EQ(saved->apps_scanned_at, std::nullopt);
    EXPECT_EQ(saved->volume, 40);
    EXPECT_EQ(*f.settings.lock().value(), *saved);
    EXPECT_EQ(f.file(), settings::player_settings::write_player_settings_file_text(*saved).value());
    EXPECT_EQ(f.steps, (std::vector<std::string>{"tray", "beat agents-changed", "awareness"}));

    log::flush_log();
    const auto line = json::parse(read_lines(f.root / "work/logs/app.jsonl").back());
    EXPECT_EQ(line["event"], "player_settings_saved");
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["data"].dump(),
              R"({"activityEnabled":true,"appsEnabled":true,"captureShortcut":"Ctrl+Shift+X",)"
              R"("computerAgents":["tulv","codex","qwen"],"launchAtStartup":true,"muted":false,)"
              R"("quietWhenFullscreen":true,"summonShortcut":"Ctrl+Alt+N","volume":40})");
}

TEST(SaveSettings, AnEmptyAgentListStaysEmptyAndUnchangedAgentsOnlyWakeTheBeat) {
    SaveFixture f;
    PlayerSettings submitted;
    submitted.computer_agents = {};
    auto saved = f.save(submitted);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->computer_agents.empty());
    EXPECT_EQ(f.steps[1], "beat agents-changed");
    f.steps.clear();
    ASSERT_TRUE(f.save(submitted));
    EXPECT_EQ(f.steps, (std::vector<std::string>{"tray", "beat", "awareness"}));
}

TEST(SaveSettings, RefusalsBeforeAnyChange) {
    struct Case {
        std::string name;
        std::function<void(PlayerSettings&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"volume", [](PlayerSettings& s) { s.volume = 101; }, "error: 音量需要在 0 到 100 之间。"},
        {"reserved", [](PlayerSettings& s) { s.summon_shortcut = "Shift+Ctrl+Space"; },
         "error: 这个快捷键已被 Tulv 的其他操作使用。"},
        {"same pair", [](PlayerSettings& s) { s.capture_shortcut = "ctrl+alt+n"; },
         "error: 截图快捷键不能和呼唤快捷键相同。"},
        {"too few modifiers", [](PlayerSettings& s) { s.summon_shortcut = "Ctrl+N"; },
         "error: 呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        PlayerSettings submitted;
        c.change(submitted);
        EXPECT_EQ(show(f.save(submitted)), c.want);
        EXPECT_TRUE(f.shortcuts.calls.empty());
        EXPECT_TRUE(f.launch.calls().empty());
        EXPECT_EQ(f.file(), "");
    }
}

TEST(SaveSettings, ABrokenSettingsLockRefusesTheSaveAndTheRead) {
    SaveFixture f;
    try {
        auto held = f.settings.lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(show(f.save(PlayerSettings{})), "error: 无法更新玩家设置。");
    EXPECT_EQ(show(read_player_settings(f.settings)), "error: 无法读取玩家设置。");
    EXPECT_EQ(f.file(), "");
}

// Quiet mode that cannot follow the saved record is the answer; the record
// stays saved and in force, and the steps after it are skipped.
TEST(SaveSettings, AFailedQuietModeIsAnsweredAndTheRecordStaysSaved) {
    SaveFixture f;
    f.follow.quiet = fail("无法更新陪伴状态。");
    PlayerSettings submitted;
    submitted.muted = true;
    EXPECT_EQ(show(f.save(submitted)), "error: 无法更新陪伴状态。");
    EXPECT_TRUE(f.settings.lock().value()->muted);
    EXPECT_EQ(f.file(), settings::player_settings::write_player_settings_file_text(*f.settings.lock().value()).value());
    EXPECT_TRUE(f.steps.empty());
    EXPECT_TRUE(f.log_events().empty());
}

}  // namespace
}  // namespace tulv::settings::player_settings_commands
