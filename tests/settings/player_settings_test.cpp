#include "settings/player_settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::settings::player_settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;
using testing::write_file;

std::string show(const Result<PlayerSettings>& result) {
    return result ? "ok: " + write_player_settings(*result) : "error: " + result.error();
}

std::string show(const Result<>& result) { return testing::show(result); }

const std::string kDefaultFile = R"({
  "volume": 100,
  "summonShortcut": "Ctrl+Alt+N",
  "captureShortcut": "Ctrl+Alt+X",
  "launchAtStartup": true,
  "textReplies": true,
  "voiceReplies": true,
  "music": true,
  "sounds": true,
  "computerAgents": [
    "tulv",
    "claude",
    "codex",
    "qwen"
  ],
  "plugins": [],
  "appsEnabled": true,
  "activityEnabled": true,
  "appsScannedAt": null,
  "muted": false,
  "quietUntil": null,
  "quietWhenFullscreen": true,
  "scale": 1.0,
  "petCursor": "paw"
})";

// Every field away from its default, with plug-ins whose variables were added
// out of byte order.
PlayerSettings full_record() {
    PlayerSettings s;
    s.volume = 35;
    s.summon_shortcut = "Cmd+Shift+F5";
    s.capture_shortcut = "Ctrl+Alt+Space";
    s.launch_at_startup = false;
    s.text_replies = false;
    s.voice_replies = false;
    s.music = false;
    s.sounds = false;
    s.computer_agents = {"tulv", "qwen"};
    Plugin files{"files", "npx", {"-y", "server \"files\""}, {}, false};
    files.env.emplace("ZETA", "z");
    files.env.emplace("API_HOME", "C:\\tools\n");
    files.env.emplace("Beta", "");
    s.plugins = {files, Plugin{"web-2", "/usr/bin/web", {}, {}, true}};
    s.apps_enabled = false;
    s.activity_enabled = false;
    s.apps_scanned_at = 1765584000;
    s.muted = true;
    s.quiet_until = QuietAt{1765620000000};
    s.quiet_when_fullscreen = false;
    s.scale = 1.25;
    s.pet_cursor = PetCursor::rose;
    return s;
}

const std::string kFullFile = R"({
  "volume": 35,
  "summonShortcut": "Cmd+Shift+F5",
  "captureShortcut": "Ctrl+Alt+Space",
  "launchAtStartup": false,
  "textReplies": false,
  "voiceReplies": false,
  "music": false,
  "sounds": false,
  "computerAgents": [
    "tulv",
    "qwen"
  ],
  "plugins": [
    {
      "name": "files",
      "command": "npx",
      "args": [
        "-y",
        "server \"files\""
      ],
      "env": {
        "API_HOME": "C:\\tools\n",
        "Beta": "",
        "ZETA": "z"
      },
      "enabled": false
    },
    {
      "name": "web-2",
      "command": "/usr/bin/web",
      "args": [],
      "env": {},
      "enabled": true
    }
  ],
  "appsEnabled": false,
  "activityEnabled": false,
  "appsScannedAt": 1765584000,
  "muted": true,
  "quietUntil": {
    "at": 1765620000000
  },
  "quietWhenFullscreen": false,
  "scale": 1.25,
  "petCursor": "rose"
})";

// ---- The file's form -------------------------------------------------------

TEST(PlayerSettingsFile, DefaultRecordIsWrittenByteForByte) {
    EXPECT_EQ(write_player_settings_file_text(PlayerSettings{}).value(), kDefaultFile);
}

TEST(PlayerSettingsFile, FullRecordIsWrittenByteForByte) {
    EXPECT_EQ(write_player_settings_file_text(full_record()).value(), kFullFile);
}

TEST(PlayerSettingsFile, CompactFormHasTheSameOrderWithoutWhiteSpace) {
    PlayerSettings s;
    s.quiet_until = QuietForever{};
    EXPECT_EQ(write_player_settings(s),
              R"({"volume":100,"summonShortcut":"Ctrl+Alt+N","captureShortcut":"Ctrl+Alt+X","launchAtStartup":true,)"
              R"("textReplies":true,"voiceReplies":true,"music":true,"sounds":true,)"
              R"("computerAgents":["tulv","claude","codex","qwen"],"plugins":[],"appsEnabled":true,)"
              R"("activityEnabled":true,"appsScannedAt":null,"muted":false,"quietUntil":"forever",)"
              R"("quietWhenFullscreen":true,"scale":1.0,"petCursor":"paw"})");
    EXPECT_EQ(nlohmann::json::parse(write_player_settings(full_record())),
              nlohmann::json::parse(write_player_settings_file_text(full_record()).value()));
}

TEST(PlayerSettingsFile, EqualRecordsGiveIdenticalBytesAndReadBack) {
    PlayerSettings other = full_record();
    Plugin& files = other.plugins.front();
    files.env.clear();
    files.env.emplace("Beta", "");
    files.env.emplace("ZETA", "z");
    files.env.emplace("API_HOME", "C:\\tools\n");
    ASSERT_EQ(other, full_record());
    EXPECT_EQ(write_player_settings_file_text(other).value(), write_player_settings_file_text(full_record()).value());

    for (const auto& record : {PlayerSettings{}, full_record()}) {
        EXPECT_EQ(read_player_settings(write_player_settings_file_text(record).value()).value(), record);
        EXPECT_EQ(read_player_settings(write_player_settings(record)).value(), record);
    }
    PlayerSettings empty_agents;
    empty_agents.computer_agents.clear();
    EXPECT_EQ(read_player_settings(write_player_settings(empty_agents)).value(), empty_agents);
}

TEST(PlayerSettingsFile, ScaleThatCannotBeReadBackIsNotWritten) {
    PlayerSettings s;
    s.scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(testing::show(write_player_settings_file_text(s)), "error: 无法序列化玩家设置。");
}

// ---- Reading -----------------------------------------------------------------

TEST(PlayerSettingsRead, MissingKeysTakeTheirDefaults) {
    const auto read = read_player_settings(R"({"volume": 40, "summonShortcut": "x", "launchAtStartup": false})");
    ASSERT_TRUE(read) << read.error();
    PlayerSettings want;
    want.volume = 40;
    want.summon_shortcut = "x";
    want.launch_at_startup = false;
    EXPECT_EQ(*read, want);
}

TEST(PlayerSettingsRead, AcceptsEveryWrittenFormOfItsValues) {
    const std::string base = R"({"volume": 1, "summonShortcut": "a", "launchAtStartup": true, )";
    struct Case {
        std::string fields;
        std::function<void(PlayerSettings&)> want;
    };
    const Case cases[] = {
        {R"("quietUntil": "forever")", [](auto& s) { s.quiet_until = QuietForever{}; }},
        {R"("quietUntil": {"forever": null})", [](auto& s) { s.quiet_until = QuietForever{}; }},
        {R"("quietUntil": {"at": 1765620000000})", [](auto& s) { s.quiet_until = QuietAt{1765620000000}; }},
        {R"("quietUntil": null)", [](auto&) {}},
        {R"("petCursor": {"system": null})", [](auto& s) { s.pet_cursor = PetCursor::system; }},
        {R"("petCursor": "drumstick")", [](auto& s) { s.pet_cursor = PetCursor::drumstick; }},
        {R"("scale": 3)", [](auto& s) { s.scale = 3.0; }},
        {R"("appsScannedAt": 18446744073709551615)",
         [](auto& s) { s.apps_scanned_at = std::numeric_limits<std::uint64_t>::max(); }},
        {R"("computerAgents": [])", [](auto& s) { s.computer_agents.clear(); }},
        {R"("plugins": [{"command": "c", "name": "n"}])", [](auto& s) { s.plugins = {Plugin{"n", "c", {}, {}, true}}; }},
        {R"("unknown": {"deep": [1, 2]}, "volume2": "x")", [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        PlayerSettings want;
        want.volume = 1;
        want.summon_shortcut = "a";
        c.want(want);
        const auto read = read_player_settings(base + c.fields + "}\n\t ");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, want);
    }
}

TEST(PlayerSettingsRead, RefusesWhatIsNotARecord) {
    const std::string base = R"({"volume": 1, "summonShortcut": "a", "launchAtStartup": true)";
    const std::string cases[] = {
        R"({"summonShortcut": "a", "launchAtStartup": true})",
        R"({"volume": 1, "launchAtStartup": true})",
        R"({"volume": 1, "summonShortcut": "a"})",
        base + R"(, "volume": 2})",
        base + R"(, "plugins": [{"name": "n", "command": "c", "name": "m"}]})",
        base + R"(, "plugins": [{"name": "n", "command": "c", "env": {"A": "1", "A": "2"}}]})",
        base + R"(,})",
        base + R"(} x)",
        base + R"(} {})",
        R"([1, "a", true])",
        R"("settings")",
        "",
        R"({"volume": 300, "summonShortcut": "a", "launchAtStartup": true})",
        R"({"volume": -1, "summonShortcut": "a", "launchAtStartup": true})",
        R"({"volume": 1.0, "summonShortcut": "a", "launchAtStartup": true})",
        R"({"volume": "1", "summonShortcut": "a", "launchAtStartup": true})",
        R"({"volume": 1, "summonShortcut": null, "launchAtStartup": true})",
        R"({"volume": 1, "summonShortcut": "a", "launchAtStartup": 1})",
        base + R"(, "captureShortcut": 5})",
        base + R"(, "music": null})",
        base + R"(, "computerAgents": "tulv"})",
        base + R"(, "computerAgents": ["tulv", 1]})",
        base + R"(, "plugins": {}})",
        base + R"(, "plugins": [{"name": "n"}]})",
        base + R"(, "plugins": [{"name": "n", "command": "c", "args": [null]}]})",
        base + R"(, "plugins": [{"name": "n", "command": "c", "env": {"A": 1}}]})",
        base + R"(, "plugins": [{"name": "n", "command": "c", "enabled": "yes"}]})",
        base + R"(, "appsScannedAt": -5})",
        base + R"(, "appsScannedAt": 1.5})",
        base + R"(, "quietUntil": "at"})",
        base + R"(, "quietUntil": {"at": -1}})",
        base + R"(, "quietUntil": {"at": 1, "forever": null}})",
        base + R"(, "quietUntil": {"forever": 1}})",
        base + R"(, "quietUntil": "Forever"})",
        base + R"(, "scale": "1.0"})",
        base + R"(, "scale": null})",
        base + R"(, "petCursor": "cat"})",
        base + R"(, "petCursor": 1})",
        base + R"(, "petCursor": {"paw": 1}})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(show(read_player_settings(text)), "error: 玩家设置文件格式不正确。");
    }
}

TEST(PlayerSettingsRead, ParsedValueNamesItsFirstFault) {
    const auto value = nlohmann::json::parse(R"({"volume": 1, "summonShortcut": "a", "launchAtStartup": "yes"})");
    EXPECT_EQ(show(player_settings_from_value(value)), "error: launchAtStartup: expected a boolean");
}

// ---- Validation ----------------------------------------------------------------

PlayerSettings valid_record() {
    PlayerSettings s;
    s.plugins = {Plugin{"files", "npx", {}, {}, true}};
    return s;
}

std::vector<Plugin> numbered_plugins(std::size_t count) {
    std::vector<Plugin> plugins;
    for (std::size_t i = 0; i < count; ++i) plugins.push_back(Plugin{"p" + std::to_string(i), "run", {}, {}, true});
    return plugins;
}

TEST(PlayerSettingsValidation, AppliesTheRulesInOrder) {
    struct Case {
        const char* name;
        std::function<void(PlayerSettings&)> change;
        std::string want;  // the error, or empty when the record passes
    };
    const Case cases[] = {
        {"volume 100 passes", [](auto& s) { s.volume = 100; }, ""},
        {"volume 0 passes", [](auto& s) { s.volume = 0; }, ""},
        {"volume 101", [](auto& s) { s.volume = 101; }, "音量需要在 0 到 100 之间。"},
        // The volume is checked before anything else is looked at.
        {"volume before shortcut",
         [](auto& s) {
             s.volume = 150;
             s.summon_shortcut = "N";
         },
         "音量需要在 0 到 100 之间。"},
        {"summon: one modifier", [](auto& s) { s.summon_shortcut = "Ctrl+N"; },
         "呼唤快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"summon: no key", [](auto& s) { s.summon_shortcut = "Ctrl+Alt"; }, "呼唤快捷键缺少普通按键。"},
        {"summon: two keys", [](auto& s) { s.summon_shortcut = "Ctrl+Alt+N+M"; }, "呼唤快捷键只能包含一个普通按键。"},
        {"summon: key set", [](auto& s) { s.summon_shortcut = "Ctrl+Alt+Tab"; },
         "呼唤快捷键仅支持字母、数字、F1–F12、Space 或 Enter。"},
        {"summon: unregistrable", [](auto& s) { s.summon_shortcut = "Ctrl+Alt+F05"; }, "呼唤快捷键格式不正确。"},
        {"summon before capture",
         [](auto& s) {
             s.summon_shortcut = "Ctrl+Alt";
             s.capture_shortcut = "Ctrl+X";
         },
         "呼唤快捷键缺少普通按键。"},
        {"capture: one modifier", [](auto& s) { s.capture_shortcut = "Shift+X"; },
         "截图快捷键至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。"},
        {"capture: no key", [](auto& s) { s.capture_shortcut = "Ctrl+Alt"; }, "截图快捷键缺少普通按键。"},
        {"twenty plug-ins pass", [](auto& s) { s.plugins = numbered_plugins(20); }, ""},
        // The limit is met before any entry is looked at.
        {"twenty-one plug-ins",
         [](auto& s) {
             s.plugins = numbered_plugins(21);
             s.plugins[0].name = "Bad Name";
         },
         "插件最多 20 个。"},
        {"bad plug-in name", [](auto& s) { s.plugins[0].name = "Files"; }, "插件的名字、程序或环境变量不合格。"},
        {"bad plug-in command", [](auto& s) { s.plugins[0].command = " \t"; }, "插件的名字、程序或环境变量不合格。"},
        {"bad plug-in env", [](auto& s) { s.plugins[0].env = {{"A=B", "1"}}; }, "插件的名字、程序或环境变量不合格。"},
        {"repeated plug-in name",
         [](auto& s) { s.plugins = {Plugin{"a", "x", {}, {}, true}, Plugin{"a", "y", {}, {}, false}}; },
         "插件的名字不能重复。"},
        // An invalid entry after a repeated name is still reported as invalid
        // only when it comes first in list order.
        {"repeat met before a later bad entry",
         [](auto& s) {
             s.plugins = {Plugin{"a", "x", {}, {}, true}, Plugin{"a", "y", {}, {}, true},
                          Plugin{"B", "z", {}, {}, true}};
         },
         "插件的名字不能重复。"},
        {"plug-ins before reserved shortcut",
         [](auto& s) {
             s.plugins[0].name = "";
             s.summon_shortcut = "ctrl+shift+h";
         },
         "插件的名字、程序或环境变量不合格。"},
        {"summon reserved", [](auto& s) { s.summon_shortcut = "shift+ctrl+space"; },
         "这个快捷键已被 Tulv 的其他操作使用。"},
        {"capture reserved", [](auto& s) { s.capture_shortcut = "shift+ctrl+h"; },
         "这个快捷键已被 Tulv 的其他操作使用。"},
        {"capture reserved enter", [](auto& s) { s.capture_shortcut = "Enter+Shift+Control"; },
         "这个快捷键已被 Tulv 的其他操作使用。"},
        {"reserved before equal",
         [](auto& s) {
             s.summon_shortcut = "Ctrl+Shift+H";
             s.capture_shortcut = "Ctrl+Shift+H";
         },
         "这个快捷键已被 Tulv 的其他操作使用。"},
        {"equal shortcuts written differently",
         [](auto& s) {
             s.summon_shortcut = "ctrl+alt+n";
             s.capture_shortcut = "Alt+Ctrl+N";
         },
         "截图快捷键不能和呼唤快捷键相同。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings s = valid_record();
        c.change(s);
        const auto validated = validate_player_settings(s);
        EXPECT_EQ(validated ? std::string() : validated.error(), c.want);
    }
}

TEST(PlayerSettingsValidation, NormalisesShortcutsAgentsAndScale) {
    struct Case {
        const char* name;
        std::function<void(PlayerSettings&)> change;
        std::function<void(PlayerSettings&)> want;
    };
    const Case cases[] = {
        {"shortcut texts",
         [](auto& s) {
             s.summon_shortcut = "alt+ctrl+n";
             s.capture_shortcut = "x + shift + ctrl";
         },
         [](auto& s) {
             s.summon_shortcut = "Ctrl+Alt+N";
             s.capture_shortcut = "Ctrl+Shift+X";
         }},
        {"agents: order, repeats and unknown names",
         [](auto& s) { s.computer_agents = {"qwen", "claude", "qwen", "gemini"}; },
         [](auto& s) { s.computer_agents = {"tulv", "claude", "qwen"}; }},
        {"agents: tulv always leads a non-empty list", [](auto& s) { s.computer_agents = {"codex", "Claude"}; },
         [](auto& s) { s.computer_agents = {"tulv", "codex"}; }},
        {"agents: only unknown names", [](auto& s) { s.computer_agents = {"gemini"}; },
         [](auto& s) { s.computer_agents = {"tulv"}; }},
        // Empty means this computer takes no work from the gateway.
        {"agents: empty stays empty", [](auto& s) { s.computer_agents.clear(); },
         [](auto& s) { s.computer_agents.clear(); }},
        {"scale below", [](auto& s) { s.scale = 0.5; }, [](auto& s) { s.scale = 0.8; }},
        {"scale above", [](auto& s) { s.scale = 3; }, [](auto& s) { s.scale = 2.0; }},
        {"scale inside", [](auto& s) { s.scale = 1.25; }, [](auto& s) { s.scale = 1.25; }},
        {"scale NaN", [](auto& s) { s.scale = std::nan(""); }, [](auto& s) { s.scale = 1.0; }},
        {"scale infinite", [](auto& s) { s.scale = -HUGE_VAL; }, [](auto& s) { s.scale = 1.0; }},
        {"other fields untouched",
         [](auto& s) {
             s.apps_scanned_at = 7;
             s.quiet_until = QuietForever{};
             s.pet_cursor = PetCursor::fish;
         },
         [](auto& s) {
             s.apps_scanned_at = 7;
             s.quiet_until = QuietForever{};
             s.pet_cursor = PetCursor::fish;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings given = valid_record();
        c.change(given);
        PlayerSettings want = valid_record();
        c.want(want);
        EXPECT_EQ(show(validate_player_settings(given)), "ok: " + write_player_settings(want));
    }
}

TEST(PlayerSettingsValidation, PluginEntryCodes) {
    const std::string nul("a\0b", 3);
    struct Case {
        const char* name;
        Plugin plugin;
        std::string want;
    };
    const Case cases[] = {
        {"sound", Plugin{"my-tool_2", "npx", {"-y", ""}, {{"KEY", ""}}, false}, "ok"},
        {"forty bytes", Plugin{std::string(40, 'a'), "x", {}, {}, true}, "ok"},
        {"upper case", Plugin{"My-Tool", "x", {}, {}, true}, "error: name_invalid"},
        {"dot", Plugin{"tool.exe", "x", {}, {}, true}, "error: name_invalid"},
        {"empty name", Plugin{"", "x", {}, {}, true}, "error: name_invalid"},
        {"41 bytes", Plugin{std::string(41, 'a'), "x", {}, {}, true}, "error: name_invalid"},
        {"name before command", Plugin{"A", "", {}, {}, true}, "error: name_invalid"},
        {"blank command", Plugin{"a", " \u3000 ", {}, {}, true}, "error: command_invalid"},
        {"NUL in command", Plugin{"a", nul, {}, {}, true}, "error: command_invalid"},
        {"NUL in argument", Plugin{"a", "x", {"ok", nul}, {}, true}, "error: command_invalid"},
        {"command before env", Plugin{"a", "", {}, {{"", ""}}, true}, "error: command_invalid"},
        {"empty env key", Plugin{"a", "x", {}, {{"", "v"}}, true}, "error: env_invalid"},
        {"= in env key", Plugin{"a", "x", {}, {{"A=B", "v"}}, true}, "error: env_invalid"},
        {"NUL in env key", Plugin{"a", "x", {}, {{nul, "v"}}, true}, "error: env_invalid"},
        {"NUL in env value", Plugin{"a", "x", {}, {{"A", nul}}, true}, "error: env_invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(validate_plugin_entry(c.plugin)), c.want);
    }
}

// ---- The file on disk and its writers -------------------------------------------

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class PlayerSettingsDisk : public ::testing::Test {
protected:
    fs::path file() const { return player_settings_path(m_root.path()); }
    TempDir m_root;
};

TEST_F(PlayerSettingsDisk, MissingFileGivesTheDefaultsAndWritesNothing) {
    EXPECT_EQ(load_player_settings(m_root.path()).value(), PlayerSettings{});
    EXPECT_FALSE(fs::exists(m_root.path() / "work"));
}

TEST_F(PlayerSettingsDisk, LoadReadsValidatesAndLeavesTheFileAsItWas) {
    const std::string text = R"({"volume": 20, "summonShortcut": "alt+ctrl+n", "launchAtStartup": false, "x": 1})";
    write_file(file(), text);
    const auto loaded = load_player_settings(m_root.path());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->summon_shortcut, "Ctrl+Alt+N");
    EXPECT_EQ(loaded->volume, 20);
    EXPECT_EQ(read_text(file()), text);
}

TEST_F(PlayerSettingsDisk, LoadFailuresUseTheirSentences) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::string want;
    };
    const Case cases[] = {
        {"unreadable (a folder)", [](const fs::path& f) { fs::create_directories(f); }, "无法读取玩家设置。"},
        {"not a record",
         [](const fs::path& f) { write_file(f, R"({"volume": 300, "summonShortcut": "a", "launchAtStartup": true})"); },
         "玩家设置文件格式不正确。"},
        {"trailing comma",
         [](const fs::path& f) {
             write_file(f, R"({"volume": 3, "summonShortcut": "Ctrl+Alt+N", "launchAtStartup": true,})");
         },
         "玩家设置文件格式不正确。"},
        {"invalid record",
         [](const fs::path& f) {
             write_file(f, R"({"volume": 150, "summonShortcut": "Ctrl+Alt+N", "launchAtStartup": true})");
         },
         "音量需要在 0 到 100 之间。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root.path() / "work");
        c.arrange(file());
        EXPECT_EQ(show(load_player_settings(m_root.path())), "error: " + c.want);
    }
}

TEST_F(PlayerSettingsDisk, SaveWritesThePrivateFileAndKeepsTheOldOneOnFailure) {
    ASSERT_EQ(show(save_player_settings_file(PlayerSettings{}, m_root.path())), "ok");
    EXPECT_EQ(read_text(file()), kDefaultFile);
    EXPECT_EQ(mode_of(file()), 0600u);

    PlayerSettings broken;
    broken.scale = HUGE_VAL;
    EXPECT_EQ(show(save_player_settings_file(broken, m_root.path())), "error: 无法序列化玩家设置。");
    EXPECT_EQ(read_text(file()), kDefaultFile);

    TempDir other;
    write_file(other.path() / "work", "a file where the folder should be");
    EXPECT_EQ(show(save_player_settings_file(PlayerSettings{}, other.path())), "error: 无法保存玩家设置。");
}

TEST_F(PlayerSettingsDisk, ChangeStoresOnlyWhatWasValidatedAndSaved) {
    Guarded<PlayerSettings> current;
    const auto changed = change_player_settings(current, m_root.path(), [](PlayerSettings& s) {
        s.scale = 9;
        s.muted = true;
    });
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->scale, 2.0);
    EXPECT_EQ((**current.lock()).scale, 2.0);
    EXPECT_EQ(read_player_settings(read_text(file())).value(), *changed);

    // Refused by validation: neither memory nor file move.
    const std::string saved = read_text(file());
    EXPECT_EQ(show(change_player_settings(current, m_root.path(), [](PlayerSettings& s) { s.volume = 101; })),
              "error: 音量需要在 0 到 100 之间。");
    EXPECT_EQ(**current.lock(), *changed);
    EXPECT_EQ(read_text(file()), saved);

    // The file refuses: the answer says so, but the record is in force (the
    // main thread reads it without waiting for the disk) and the next write
    // carries it.
    fs::remove(file());
    fs::create_directories(file() / "blocker");
    EXPECT_EQ(show(change_player_settings(current, m_root.path(), [](PlayerSettings& s) { s.muted = false; })),
              "error: 无法保存玩家设置。");
    EXPECT_FALSE((**current.lock()).muted);
    fs::remove_all(file());
    ASSERT_EQ(show(update_player_settings_field(current, m_root.path(), std::nullopt)), "ok");
    EXPECT_FALSE(read_player_settings(read_text(file())).value().muted);
}

TEST_F(PlayerSettingsDisk, QueuedSavesWriteOnlyTheLatestRecord) {
    std::vector<PlayerSettings> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].volume = static_cast<std::uint8_t>(10 * (i + 1));
        queue_player_settings_save(m_root.path(), records[i]);
    }
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_EQ(show(flush_pending_save(m_root.path())), "ok");
    EXPECT_EQ(read_player_settings(read_text(file())).value(), records.back());
    // Nothing left: a second flush writes nothing and answers how the last
    // write ended.
    fs::remove(file());
    EXPECT_EQ(show(flush_pending_save(m_root.path())), "ok");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PlayerSettingsDisk, UpdateFieldRecordsAndClearsTheScanTime) {
    Guarded<PlayerSettings> current;
    ASSERT_EQ(show(update_player_settings_field(current, m_root.path(), 1765584000)), "ok");
    EXPECT_EQ((**current.lock()).apps_scanned_at, 1765584000u);
    EXPECT_EQ(read_player_settings(read_text(file())).value().apps_scanned_at, 1765584000u);

    ASSERT_EQ(show(update_player_settings_field(current, m_root.path(), std::nullopt)), "ok");
    EXPECT_EQ((**current.lock()).apps_scanned_at, std::nullopt);
    EXPECT_EQ(read_text(file()), kDefaultFile);
}

TEST_F(PlayerSettingsDisk, BrokenLockRefusesEveryWriter) {
    Guarded<PlayerSettings> current;
    try {
        auto lock = current.lock();
        throw std::runtime_error("writer failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(show(update_player_settings_field(current, m_root.path(), 5)), "error: 无法更新玩家设置。");
    EXPECT_EQ(show(change_player_settings(current, m_root.path(), [](PlayerSettings&) {})),
              "error: 无法更新玩家设置。");
    EXPECT_FALSE(fs::exists(file()));
}

// ---- Local time -----------------------------------------------------------------

// Sets TZ for one test and puts the old value back.
class TimeZoneTest : public ::testing::Test {
protected:
    TimeZoneTest() {
        if (const char* tz = std::getenv("TZ")) m_saved = tz;
    }
    ~TimeZoneTest() override {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    void use_zone(const char* zone) {
        if (zone[0] == ':' && !fs::exists(fs::path("/usr/share/zoneinfo") / (zone + 1)))
            GTEST_SKIP() << "time zone data missing; scripts/setup installs tzdata";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    std::optional<std::string> m_saved;
};

std::int64_t utc_ms(std::chrono::year_month_day day, std::chrono::minutes time_of_day) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               (std::chrono::sys_days{day} + time_of_day).time_since_epoch())
        .count();
}

using std::chrono::year;
using ymd = std::chrono::year_month_day;
using std::chrono::month;
using std::chrono::day;

ymd date(int y, unsigned m, unsigned d) { return ymd{year{y}, month{m}, day{d}}; }

TEST_F(TimeZoneTest, EightOClockInZonesWithDaylightSavingGaps) {
    use_zone(":Europe/Berlin");
    if (HasFatalFailure() || IsSkipped()) return;
    // The spring-forward day: the gap is at 02:00, 08:00 is summer time.
    EXPECT_EQ(eight_am_after(date(2026, 3, 29), 0), utc_ms(date(2026, 3, 29), 6h));
    EXPECT_EQ(eight_am_after(date(2026, 3, 28), 0), utc_ms(date(2026, 3, 28), 7h));
    EXPECT_EQ(eight_am_after(date(2026, 10, 25), 0), utc_ms(date(2026, 10, 25), 7h));
    // Only an instant strictly after the given one counts.
    const auto at = utc_ms(date(2026, 3, 29), 6h);
    EXPECT_EQ(eight_am_after(date(2026, 3, 29), at - 1), at);
    EXPECT_EQ(eight_am_after(date(2026, 3, 29), at), std::nullopt);
    EXPECT_EQ(eight_am_after(ymd{year{2026}, month{2}, day{30}}, 0), std::nullopt);
}

TEST_F(TimeZoneTest, EightOClockInAHalfHourZone) {
    use_zone(":Asia/Kolkata");
    if (IsSkipped()) return;
    EXPECT_EQ(eight_am_after(date(2026, 12, 13), 0), utc_ms(date(2026, 12, 13), 2h + 30min));
    // 01:00 UTC is 06:30 there: today's 08:00 is still ahead; at 03:00 UTC
    // (08:30) the next one is tomorrow's.
    EXPECT_EQ(next_eight_am(utc_ms(date(2026, 12, 13), 1h)), utc_ms(date(2026, 12, 13), 2h + 30min));
    EXPECT_EQ(next_eight_am(utc_ms(date(2026, 12, 13), 3h)), utc_ms(date(2026, 12, 14), 2h + 30min));
    // 20:00 UTC on the 13th is already the 14th there.
    EXPECT_EQ(next_eight_am(utc_ms(date(2026, 12, 13), 20h)), utc_ms(date(2026, 12, 14), 2h + 30min));
}

TEST_F(TimeZoneTest, EightOClockThatDoesNotExistOrHappensTwice) {
    // A rule whose clock changes fall on 08:00 itself: in spring 08:00
    // standard time jumps to 09:00, in autumn 09:00 summer time falls back to
    // 08:00.
    use_zone("XST-1XDT,M3.5.0/8,M10.5.0/9");
    EXPECT_EQ(eight_am_after(date(2026, 3, 29), 0), std::nullopt);
    EXPECT_EQ(eight_am_after(date(2026, 3, 30), 0), utc_ms(date(2026, 3, 30), 6h));
    // Quiet mode asked in the morning of the gap day waits for the next day.
    EXPECT_EQ(next_eight_am(utc_ms(date(2026, 3, 29), 5h)), utc_ms(date(2026, 3, 30), 6h));

    // Twice: summer time 08:00 (06:00 UTC) counts, not standard time 08:00.
    EXPECT_EQ(eight_am_after(date(2026, 10, 25), 0), utc_ms(date(2026, 10, 25), 6h));
    EXPECT_EQ(eight_am_after(date(2026, 10, 25), utc_ms(date(2026, 10, 25), 6h + 30min)), std::nullopt);
}

TEST_F(TimeZoneTest, ADayWithoutEightOClock) {
    // Samoa skipped 30 December 2011 when it crossed the date line.
    use_zone(":Pacific/Apia");
    if (IsSkipped()) return;
    EXPECT_EQ(eight_am_after(date(2011, 12, 30), 0), std::nullopt);
    EXPECT_TRUE(eight_am_after(date(2011, 12, 31), 0).has_value());
}

}  // namespace
}  // namespace tulv::settings::player_settings
