// The tasks and settings pages in the real program: `tulv` on a private
// desktop (pet_desktop.h), signed in by keyboard to the development service
// as `scripts/run` starts it. On the tasks page the player writes a message
// into the new thread; her reply shows and the thread moves to the id of the
// task the service made. On the settings page the volume is changed and
// saved, and the feature tour plays its four acts as their bars fill. The
// pages are read and pressed through WebKit's inspector. The memory page
// opens on the weeks of diary the service gave her character.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/ids.h"
#include "support/dev_service.h"
#include "support/dev_service_run.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_stage.h"
#include "support/recording_handler.h"
#include "support/player_computer.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// Opens the game window of a signed-in program on `page` (the settings as
// the pet's menu opens them).
::testing::AssertionResult open_page(const Computer& computer, const std::string& page) {
    const auto opened = computer.inspector->evaluate(
        "pet", page == "settings" ? invoke_script("open_game_settings", json::object())
                                  : invoke_script("open_game", {{"page", page}}));
    if (!opened) return ::testing::AssertionFailure() << opened.error();
    if (!wait_until([&] { return computer.inspector->evaluate("game", "true").has_value(); }, 60s))
        return ::testing::AssertionFailure() << "no game window's page";
    return ::testing::AssertionSuccess();
}

json in_tasks(const Computer& computer, const std::string& body, std::chrono::milliseconds limit = 60s) {
    return wait_in_page(*computer.inspector, "game",
                        "const page = document.querySelector('section[data-page=\"tasks\"].tk-page');"
                        "if (!page) return null;" + body,
                        limit);
}

// The ready player's program signed in to a service as `scripts/run`
// starts it, her pet shown.
struct GamePagesReal : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
        auto started = DevService::start({.data_dir = service_data.path()});
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        run = add_dev_run_endpoints(*service);
        ASSERT_EQ(man.start(*service, kDevReadyPlayer), "");
        ASSERT_TRUE(man.pet(desktop)) << "no pet window of hers";
    }

    Desktop desktop;
    TempDir service_data;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevRun> run;
    Computer man;
};

TEST_F(GamePagesReal, AMessageStartsATaskAndTheThreadMovesToItsId) {
    const std::string character(kDevReadyCharacter);
    ASSERT_TRUE(run->tasks.tasks(character).empty());
    ASSERT_TRUE(open_page(man, "tasks"));
    // Without tasks the page opens on a new thread, the composer in the middle.
    ASSERT_EQ(in_tasks(man, "return page.classList.contains('is-hero') ? true : null;", 90s), true);

    const std::string said = "帮我整理下载文件夹";
    ASSERT_EQ(in_tasks(man, "const f = page.querySelector('.tk-composer textarea'); f.focus(); f.value = " +
                                json(said).dump() +
                                "; f.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'}));"
                                "const send = page.querySelector('.tk-send');"
                                "if (send.disabled) return null; send.click(); return true;"),
              true);
    // Her reply shows, and the thread is the new task's.
    EXPECT_EQ(in_tasks(man, "const r = page.querySelector('.tk-reply'); return r ? r.textContent : null;"),
              dev_task_reply(said));
    const auto tasks = run->tasks.tasks(character);
    ASSERT_EQ(tasks.size(), 1u);
    const std::string id = tasks[0]["id"];
    EXPECT_EQ(in_tasks(man, "const s = page.querySelector('.tk-task.is-selected'); return s ? s.dataset.task : null;"),
              id);
    EXPECT_EQ(run->tasks.thread(id).size(), 2u);
    // The reply was reported shown with the turn's id.
    EXPECT_TRUE(wait_until([&] { return run->conversation.receipts().size() == 1; }, 30s));
    const auto window = desktop.window(kChatTitle, man.program->pid());
    ASSERT_TRUE(window) << "no game window";
    keep_shot(desktop.grab(window->second), "tasks-page-new-task");
}

TEST_F(GamePagesReal, TheVolumeIsSavedAndTheTourPlaysItsFourActs) {
    ASSERT_TRUE(open_page(man, "settings"));
    const auto in_settings = [&](const std::string& body) {
        return wait_in_page(*man.inspector, "game",
                            "const page = document.querySelector('section.st-page'); if (!page) return null;" + body,
                            60s);
    };
    // The range moved as a hand moves it: input while dragging, change on release.
    ASSERT_EQ(in_settings("const r = page.querySelector('[data-setting=\"volume\"]'); if (!r) return null;"
                          "r.value = '35'; r.dispatchEvent(new Event('input', {bubbles: true}));"
                          "r.dispatchEvent(new Event('change', {bubbles: true})); return true;"),
              true);
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "return " + invoke_script("get_player_settings", json::object()) +
                               ".then((s) => s.volume === 35 ? s.volume : null);",
                           30s),
              35);

    const std::string acts = "window.__acts = [];"
                             "new MutationObserver(() => { const a = document.querySelector('.sc')?.dataset.act;"
                             "  if (a && window.__acts.at(-1) !== a) window.__acts.push(a); })"
                             ".observe(document.body, {subtree: true, attributes: true, childList: true});"
                             "page.querySelector('[data-action=\"tour\"]').click(); return true;";
    ASSERT_EQ(in_settings(acts), true);
    // Each act's bar fills in 6 s; after the last the overlay goes.
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const seen = window.__acts;"
                           "return seen.length > 0 && !document.querySelector('.sc[data-act]') ? seen : null;", 60s),
              json({"files", "agent", "sync", "memory"}));
}

// The shortcuts pressed on the desktop as the program logged them.
std::vector<std::string> pressed(const Computer& computer) {
    std::vector<std::string> out;
    for (const auto& line :
         read_lines(computer.home.path() / ".local/share/app.tulv.companion/work/logs/app.jsonl")) {
        const auto record = json::parse(line, nullptr, false);
        if (record.is_object() && record.value("event", "") == "shortcut_pressed")
            out.push_back(record["data"].value("shortcut", ""));
    }
    return out;
}

// The memory page of the ready player opens on today of the diary the
// service gave her character: the strip's days have records, and today's
// stage holds a film, the computer's activity, a memory formed and her page.
TEST_F(GamePagesReal, TheMemoryPageOpensOnWeeksOfDiary) {
    ASSERT_TRUE(open_page(man, "memory"));
    const json kinds = wait_in_page(
        *man.inspector, "game",
        "const cards = [...document.querySelectorAll('[data-key=\"memory-calendar\"] .dc-entries [data-entry]')];"
        "if (cards.length < 4) return null;"
        "return [...new Set(cards.map((c) => [...c.classList].filter((k) => k !== 'dc-card').join(' ')))].sort();",
        90s);
    EXPECT_EQ(kinds, json::array({"dc-activity", "dc-film", "dc-journal", "dc-note"}));
    const json recorded = wait_in_page(*man.inspector, "game",
                                       "return document.querySelectorAll('.dc-strip .dc-day.has-record').length || null;");
    EXPECT_GE(recorded.is_number() ? recorded.get<int>() : 0, 8) << recorded.dump();
    const auto window = desktop.window(kChatTitle, man.program->pid());
    ASSERT_TRUE(window) << "no game window";
    keep_shot(desktop.grab(window->second), "memory-page-diary");
}

// A summon shortcut captured on the settings page moves the desktop's grab:
// the old keys reach nothing, the new ones reach the program.
TEST_F(GamePagesReal, ACapturedSummonShortcutMovesTheGrab) {
    ASSERT_TRUE(open_page(man, "settings"));
    ASSERT_EQ(wait_in_page(*man.inspector, "game",
                           "const b = document.querySelector('section.st-page [data-setting=\"summonShortcut\"]');"
                           "if (!b) return null; b.click(); return true;",
                           60s),
              true);
    ASSERT_EQ(wait_in_page(*man.inspector, "game",
                           "if (!document.querySelector('.st-shortcut.is-capturing')) return null;"
                           "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'K', code: 'KeyK', ctrlKey: true,"
                           " shiftKey: true, bubbles: true, cancelable: true})); return true;",
                           30s),
              true);
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "return " + invoke_script("get_player_settings", json::object()) +
                               ".then((s) => s.summonShortcut === 'Ctrl+Shift+K' ? s.summonShortcut : null);",
                           30s),
              "Ctrl+Shift+K");
    // Pressed in this order, the old keys' press would be logged first.
    ASSERT_EQ(command_output("xdotool key ctrl+alt+n && xdotool key ctrl+shift+k && echo ok"), "ok\n");
    ASSERT_TRUE(wait_until([&] { return !pressed(man).empty(); }, 20s)) << "no shortcut reached the program";
    EXPECT_EQ(pressed(man), std::vector<std::string>{"Ctrl+Shift+K"});
}

// A finished run's card on the pet opens what she handed over with the
// desktop's program for HTML files: a recording desktop entry notes the
// file it was started with.
TEST_F(GamePagesReal, AFinishedRunsCardOpensItsDeliveryInTheBrowser) {
    const auto opened = man.home.path() / "opened.txt";
    install_recording_handler(man.home.path() / ".local/share", man.home.path() / ".config", "text/html", opened);
    const std::string run_id = new_uuid_v7_hex();
    run->tasks.add_task(std::string(kDevReadyCharacter), {.title = "感谢信", .group = "done", .run = run_id});
    run->conversation.queue_turn(
        DevTurnStream().reply("写好了。", {{"delivery", {{"run", run_id}, {"title", "感谢信"}}}}).done().answer());

    const auto sent = man.inspector->evaluate("pet", invoke_script("send_message", {{"text", "信写好了吗"}}));
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(wait_in_page(*man.inspector, "pet",
                           "const card = document.querySelector('.pet-cards:not([hidden]) button');"
                           "if (!card || card.disabled) return null; card.click(); return true;",
                           60s),
              true);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(opened); }, 30s)) << "the browser was not started";
    const auto stored =
        man.home.path() / ".local/share/app.tulv.companion/work/deliveries" / (run_id + ".html");
    EXPECT_EQ(read_text(opened), stored.string() + "\n");
    EXPECT_NE(read_text(stored).find("<h1>感谢信</h1>"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return man.player_logged("delivery_opened"); }, 10s));
}

}  // namespace
}  // namespace tulv::testing
