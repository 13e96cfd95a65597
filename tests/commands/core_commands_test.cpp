#include "commands/core_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/router.h"
#include "app/state.h"
#include "shell/bridge.h"
#include "support/app_fixture.h"

namespace tulv::commands::core {
namespace {

using nlohmann::json;
using tulv::testing::read_lines;

std::string show(const std::optional<InvokeResult>& r) {
    if (!r) return "no answer";
    return *r ? "ok: " + commands::answer_text(**r) : "error: " + r->error();
}

// The whole command table behind the fake shell, signed in.
struct Commands {
    explicit Commands(CommandServices services = {}) {
        if (!services.gate.is_signed_in) services.gate.is_signed_in = [] { return true; };
        f.shell.set_invoke_handler(command_invoke_handler(*f.app, std::move(services)));
    }
    std::string invoke(std::string label, std::string command, std::string body = "{}") {
        return show(f.shell.invoke(std::move(label), std::move(command), std::move(body)));
    }
    std::vector<json> app_log() const {
        std::vector<json> lines;
        auto path = f.root / "work/logs/app.jsonl";
        if (!std::filesystem::exists(path)) return lines;
        for (const auto& line : read_lines(path)) lines.push_back(json::parse(line));
        return lines;
    }
    tulv::testing::AppFixture f;
};

TEST(GetSnapshot, AnswersTheStateAsPublishedAndRefusesABrokenLock) {
    Commands c;
    ASSERT_TRUE(change_state(*c.f.app, [](app::AppSnapshot& s) { s.chatOpen = true; }));
    const auto first = c.invoke("capture-3", "get_snapshot");
    EXPECT_EQ(first, c.invoke("pet", "get_snapshot"));
    ASSERT_TRUE(first.starts_with("ok: ")) << first;
    const auto value = json::parse(first.substr(4));
    EXPECT_EQ(value["revision"], 1);
    EXPECT_EQ(value["chatOpen"], true);
    EXPECT_EQ(value, json::parse(serialize_app_snapshot(*c.f.app->core().state.lock().value())));

    try {
        auto held = c.f.app->core().state.lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c.invoke("pet", "get_snapshot"), "error: 读取状态失败。");
}

TEST(LogClientEvent, ChecksWindowAndLimitsThenWritesOneEvent) {
    const std::string base = R"("module":"player","level":"warn")";
    const auto body = [&](std::string event, std::string extra = R"("data":{"a":1})") {
        return "{" + base + R"(,"event":)" + json(event).dump() + "," + extra + "}";
    };
    const std::string refused = "error: 无效的客户端日志。";
    const std::string zh33 = [] {
        std::string s;
        for (int i = 0; i < 33; ++i) s += "日";
        return s;
    }();
    struct Case {
        std::string name;
        std::string label;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"chat", "chat", body("clicked"), "ok: null"},
        {"pin window", "pin-3", body("clicked"), "ok: null"},
        {"entrance window", "entrance-9", body("clicked"), "ok: null"},
        {"unknown window", "settings", body("clicked"), refused},
        {"event of 100 bytes", "pet", body(std::string(100, 'e')), "ok: null"},
        {"event of 101 bytes", "pet", body(std::string(101, 'e')), refused},
        {"33 Chinese characters are 99 bytes", "pet", body(zh33), "ok: null"},
        {"34 Chinese characters are 102 bytes", "pet", body(zh33 + "日"), refused},
        {"empty event", "pet", body(""), "ok: null"},
        {"request id of 160 bytes", "pet", body("e", R"("data":1,"requestId":")" + std::string(160, 'r') + "\""),
         "ok: null"},
        {"request id of 161 bytes", "pet", body("e", R"("data":1,"requestId":")" + std::string(161, 'r') + "\""),
         refused},
        {"data of 32000 bytes", "pet", body("e", R"("data" :   ")" + std::string(31998, 'd') + "\""), "ok: null"},
        {"data of 32001 bytes", "pet", body("e", R"("data":")" + std::string(31999, 'd') + "\""), refused},
        {"the program's own upload event", "pet", body("perf.hang"), refused},
        {"another own upload event", "pet", body("launch.first_frame"), refused},
        {"missing data", "pet", "{" + base + R"(,"event":"e"})",
         "error: invalid args `data` for command `log_client_event`: command log_client_event missing required key "
         "data"},
        {"level outside the list, from a refused window", "settings",
         R"({"module":"app","level":"debug","event":"e","data":1})",
         "error: invalid args `level` for command `log_client_event`: unknown variant `debug`, expected one of "
         "`info`, `warn`, `error`"},
        {"module as a one-key object", "pet", R"({"module":{"entrance":null},"level":"info","event":"e","data":1})",
         "ok: null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commands commands;
        EXPECT_EQ(commands.invoke(c.label, "log_client_event", c.body), c.want);
        std::size_t written = 0;
        for (const auto& module : {"app", "player", "entrance"}) {
            auto path = commands.f.root / "work/logs" / (std::string(module) + ".jsonl");
            if (std::filesystem::exists(path)) written += read_lines(path).size();
        }
        EXPECT_EQ(written, c.want == "ok: null" ? 1u : 0u);
    }
}

TEST(LogClientEvent, WritesTheDataWithTheWindowLabel) {
    Commands c;
    ASSERT_EQ(c.invoke("capture-12", "log_client_event",
                       R"({"module":"player","level":"error","event":"video_stalled","requestId":"req-1","data":null})"),
              "ok: null");
    ASSERT_EQ(c.invoke("chat", "log_client_event",
                       R"({"module":"player","level":"info","event":"opened","requestId":null,"data":[1, 2]})"),
              "ok: null");
    const auto lines = read_lines(c.f.root / "work/logs/player.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    const auto first = json::parse(lines[0]);
    EXPECT_EQ(first["event"], "video_stalled");
    EXPECT_EQ(first["level"], "error");
    EXPECT_EQ(first["requestId"], "req-1");
    EXPECT_EQ(first["data"].dump(), R"({"detail":null,"window":"capture-12"})");
    const auto second = json::parse(lines[1]);
    EXPECT_EQ(second["requestId"], nullptr);
    EXPECT_EQ(second["data"].dump(), R"({"detail":[1,2],"window":"chat"})");
}

TEST(PlayerSettingsCommands, OnlyTheGameWindowSavesAndArgumentsComeFirst) {
    Commands c;
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+N").value());
    c.f.shortcuts.register_shortcut(shell::parse_shortcut("Ctrl+Alt+X").value());
    const std::string valid = R"({"settings":{"volume":30,"summonShortcut":"ctrl+alt+m","launchAtStartup":true}})";
    EXPECT_EQ(c.invoke("chat", "save_player_settings", valid), "error: 请在设置窗口修改玩家设置。");
    EXPECT_TRUE(c.invoke("chat", "save_player_settings", R"({"settings":{"volume":30}})")
                    .starts_with("error: invalid args `settings` for command `save_player_settings`: summonShortcut"));

    const auto saved = c.invoke("game", "save_player_settings", valid);
    ASSERT_TRUE(saved.starts_with("ok: ")) << saved;
    const auto value = json::parse(saved.substr(4));
    EXPECT_EQ(value["volume"], 30);
    EXPECT_EQ(value["summonShortcut"], "Ctrl+Alt+M");
    // Any window reads the record in force.
    EXPECT_EQ(c.invoke("chat", "get_player_settings"), saved);
    EXPECT_EQ(c.f.shortcuts.calls(),
              (std::vector<std::string>{"register Ctrl+Alt+N", "register Ctrl+Alt+X", "register Ctrl+Alt+M",
                                        "unregister Ctrl+Alt+N"}));
}

TEST(SetPlayerLocale, StoresTheNormalisedTagAndRefreshesOnChange) {
    struct Store {
        std::set<std::string> offered{"zh-cn", "en"};
        std::optional<std::string> stored;
        std::vector<std::string> refreshed;
        int tray = 0;
    };
    auto store = std::make_shared<Store>();
    CommandServices services;
    services.locale.offers = [store](std::string_view tag) -> Result<bool> {
        return store->offered.contains(std::string(tag));
    };
    services.locale.store = [store](const std::string& tag) -> Result<bool> {
        const bool changed = store->stored != tag;
        store->stored = tag;
        return changed;
    };
    services.locale.refresh_catalogue = [store](std::string tag) { store->refreshed.push_back(std::move(tag)); };
    services.settings.tray_sync = [store] { ++store->tray; };
    Commands c(std::move(services));

    EXPECT_EQ(c.invoke("pin-2", "set_player_locale", R"({"locale":" ZH-CN "})"), "ok: null");
    EXPECT_EQ(store->stored, "zh-cn");
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "ok: null");
    EXPECT_EQ(store->refreshed, std::vector<std::string>{"zh-cn"});
    EXPECT_EQ(store->tray, 2);
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"fr"})"), "error: 不支持所选语言。");
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"En"})"), "ok: null");
    EXPECT_EQ(store->refreshed, (std::vector<std::string>{"zh-cn", "en"}));
    EXPECT_EQ(store->tray, 3);
}

TEST(SetPlayerLocale, WithoutACatalogueEveryTagIsUnsupported) {
    Commands c;
    EXPECT_EQ(c.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "error: 不支持所选语言。");

    CommandServices broken;
    broken.locale.offers = [](std::string_view) -> Result<bool> { return fail("无法读取玩家语言。"); };
    Commands d(std::move(broken));
    EXPECT_EQ(d.invoke("pet", "set_player_locale", R"({"locale":"zh-cn"})"), "error: 无法读取玩家语言。");
}

TEST(InstallCommandRouter, TheBridgeHandsEveryProgramCommandToTheGate) {
    tulv::testing::AppFixture f;
    shell::Bridge bridge(f.shell, app::config::permission_table());
    bridge.attach();
    bool signed_in = false;
    CommandServices services;
    services.gate.is_signed_in = [&] { return signed_in; };
    install_command_router(*f.app, bridge, std::move(services));

    const auto snapshot = f.shell.invoke("pet", "get_snapshot");
    ASSERT_TRUE(snapshot && *snapshot) << show(snapshot);
    // The snapshot reaches the window in its own field order.
    EXPECT_TRUE(commands::answer_text(**snapshot).starts_with(R"({"revision":0,"phase":"idle",)")) << commands::answer_text(**snapshot);
    EXPECT_EQ(show(f.shell.invoke("game", "get_player_settings")), "error: 请先登录后再使用 Tulv。");
    EXPECT_EQ(show(f.shell.invoke("pet", "no_such_command")), "error: 请先登录后再使用 Tulv。");
    signed_in = true;
    EXPECT_TRUE(show(f.shell.invoke("game", "get_player_settings")).starts_with("ok: {"));
    EXPECT_EQ(show(f.shell.invoke("pet", "no_such_command")), "error: Command no_such_command not found");
}

}  // namespace
}  // namespace tulv::commands::core
