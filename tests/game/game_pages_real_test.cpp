// The tasks and settings pages in the real program: `tulv` on a private
// desktop (pet_desktop.h), signed in by keyboard to the development service
// as `scripts/run` starts it. On the tasks page the player writes a message
// into the new thread; her reply shows and the thread moves to the id of the
// task the service made; a long thread reads back to its first entry and its
// Stop stops the run. On the settings page the volume is changed and
// saved, and the feature tour plays its four acts as their bars fill. The
// pages are read and pressed through WebKit's inspector. The memory page
// opens on the weeks of diary the service gave her character; the chat
// phrase has her run a command on the computer; a task she takes on ends
// with a card on the pet that opens what she made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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
#include "voice/permissions.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// Opens the game window of a signed-in program on `page`, as the pet's menu
// does.
::testing::AssertionResult open_page(const Computer& computer, const std::string& page) {
    const auto opened = computer.inspector->evaluate("pet", invoke_script("open_game", {{"page", page}}));
    if (!opened) return ::testing::AssertionFailure() << opened.error();
    if (!wait_until([&] { return computer.inspector->evaluate("game", "true").has_value(); }, 60s))
        return ::testing::AssertionFailure() << "no game window's page";
    return ::testing::AssertionSuccess();
}

// A script's value once the page has drawn what came before it: a picture
// grabbed then shows it.
std::string painted(const std::string& value) {
    return "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(" + value + "))))";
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

    // The game window open on `page` and holding the X keyboard focus, as a
    // window manager gives it to the window the player clicked.
    std::optional<std::pair<unsigned long, Box>> keyboard_on(const std::string& page) {
        if (!open_page(man, page)) return std::nullopt;
        auto window = desktop.window(kChatTitle, man.program->pid());
        if (!window || !desktop.focus(window->first)) return std::nullopt;
        return window;
    }

    Desktop desktop;
    TempDir service_data;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevRun> run;
    Computer man;
};

TEST_F(GamePagesReal, AMessageStartsATaskAndTheThreadMovesToItsId) {
    const std::string character(kDevReadyCharacter);
    ASSERT_TRUE(run->tasks.tasks(run->accounts.account_id(kDevReadyPlayer), character).empty());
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
    const auto tasks = run->tasks.tasks(run->accounts.account_id(kDevReadyPlayer), character);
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

// A task thread of 45 entries opens at its newest line with the composer in
// view, pages back to its first line as the player scrolls up, is marked
// read, and its Stop stops the run.
TEST_F(GamePagesReal, ALongThreadReadsToItsFirstEntryAndStopStopsTheRun) {
    const std::string character(kDevReadyCharacter);
    const std::string run_id = new_uuid_v7_hex();
    const std::string id = run->tasks.add_task(
        run->accounts.account_id(kDevReadyPlayer), character, {.title = "整理照片", .group = "working", .unread = true, .run = run_id, .entries = 45});
    ASSERT_TRUE(open_page(man, "tasks"));
    // The unread task is picked and opens at its newest line; only the
    // thread scrolls, and the composer has the keyboard.
    const std::string view =
        "const t = page.querySelector('.tk-thread'); const c = document.querySelector('.g-content');"
        "const f = page.querySelector('.tk-composer textarea').getBoundingClientRect();"
        "return {entries: page.querySelectorAll('.tk-entry').length,"
        " first: page.querySelector('.tk-entry')?.textContent ?? '',"
        " fromBottom: Math.round(t.scrollHeight - t.scrollTop - t.clientHeight), top: Math.round(t.scrollTop),"
        " pageScrolls: c.scrollHeight > c.clientHeight, composerShown: f.top >= 0 && f.bottom <= innerHeight,"
        " focused: document.activeElement === page.querySelector('.tk-composer textarea')};";
    const auto entries_are = [&](int count) {
        return in_tasks(man, "if (page.querySelectorAll('.tk-entry').length !== " + std::to_string(count) +
                                 ") return null;" + view);
    };
    const auto opened = entries_are(20);
    EXPECT_EQ(opened["first"], "第25句") << opened.dump();
    EXPECT_EQ(opened["fromBottom"], 0) << opened.dump();
    EXPECT_EQ(opened["pageScrolls"], false) << opened.dump();
    EXPECT_EQ(opened["composerShown"], true) << opened.dump();
    EXPECT_EQ(in_tasks(man, "return document.activeElement === page.querySelector('.tk-composer textarea') || null;"),
              true);
    EXPECT_TRUE(wait_until([&] { return run->tasks.task(id)["unread"] == false; }, 30s)) << "not marked read";
    // Each scroll to the top brings the next older page in above.
    for (const int count : {40, 45}) {
        ASSERT_EQ(in_tasks(man, "page.querySelector('.tk-thread').scrollTo({top: 0}); return true;"), true);
        const auto paged = entries_are(count);
        EXPECT_GT(paged["top"], 0) << "the reading position was lost: " << paged.dump();
    }
    ASSERT_EQ(in_tasks(man, "page.querySelector('.tk-thread').scrollTo({top: 0}); return true;"), true);
    const auto read = in_tasks(man, "const t = page.querySelector('.tk-thread');"
                                    "return t.scrollTop === 0 ? page.querySelector('.tk-entry').textContent : null;");
    EXPECT_EQ(read, "第0句");
    const auto window = desktop.window(kChatTitle, man.program->pid());
    ASSERT_TRUE(window) << "no game window";
    keep_shot(desktop.grab(window->second), "tasks-page-first-entry");

    ASSERT_EQ(in_tasks(man, "const b = page.querySelector('.tk-stop');"
                            "if (!b || b.disabled) return null; b.click(); return true;"),
              true);
    ASSERT_TRUE(wait_until([&] { return !run->tasks.stopped().empty(); }, 30s)) << "no stop reached the service";
    EXPECT_EQ(run->tasks.stopped(), std::vector<std::string>{run_id});
    // Read again, the stopped run offers no Stop.
    EXPECT_EQ(in_tasks(man, "return page.querySelector('.tk-stop') ? null : page.querySelector('.tk-status').textContent;"),
              "已停止");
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
    if (const auto window = desktop.window(kChatTitle, man.program->pid())) {
        ASSERT_EQ(in_settings("page.querySelector('[data-setting=\"volume\"]').scrollIntoView({block: 'center'});"
                              "return " + painted("true") + ";"),
                  true);
        keep_shot(desktop.grab(window->second), "settings-volume");
    }

    const std::string acts = "window.__acts = [];"
                             "new MutationObserver(() => { const a = document.querySelector('.sc')?.dataset.act;"
                             "  if (a && window.__acts.at(-1) !== a) window.__acts.push(a); })"
                             ".observe(document.body, {subtree: true, attributes: true, childList: true});"
                             "page.querySelector('[data-action=\"tour\"]').click(); return true;";
    ASSERT_EQ(in_settings(acts), true);
    // The act covers the whole window: nothing of the page under it is drawn.
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const sc = document.querySelector('.sc[data-act]'); if (!sc) return null;"
                           "return " + painted("[getComputedStyle(sc).backgroundColor,"
                                               "  getComputedStyle(document.querySelector('.g-shell')).visibility]") +
                               ";",
                           30s),
              json({"rgb(12, 12, 18)", "hidden"}));
    // On the screen: the strip where the page's navigation stands shows the
    // overlay's colour alone, once the window has drawn the act.
    const auto window = desktop.window(kChatTitle, man.program->pid());
    ASSERT_TRUE(window) << "no game window";
    const Box strip{window->second.x + 10, window->second.y + 80, 160, 600};
    const auto only_overlay = [&] {
        const auto shown = desktop.grab(strip);
        return !shown.pixels.empty() && std::ranges::all_of(shown.pixels, [](Rgb p) { return p == Rgb{12, 12, 18}; });
    };
    EXPECT_TRUE(wait_until(only_overlay, 30s)) << "the page shows beside the act";
    keep_shot(desktop.grab(window->second), "tour-first-act");
    // Each act's bar fills in 6 s; after the last the overlay goes.
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const seen = window.__acts;"
                           "return seen.length > 0 && !document.querySelector('.sc[data-act]') ? seen : null;", 60s),
              json({"files", "agent", "sync", "memory"}));
}

// A name typed into the settings page key by key, as the player types it,
// stays in the one field it was typed into and is saved when the field is
// left.
TEST_F(GamePagesReal, ANameTypedIntoSettingsIsSavedWhenTheFieldIsLeft) {
    const auto window = keyboard_on("settings");
    ASSERT_TRUE(window) << "no game window to type into";
    ASSERT_EQ(wait_in_page(*man.inspector, "game",
                           "const f = document.querySelector('section.st-page input[name=\"nickname\"]');"
                           "if (!f) return null; window.__nickname = f; f.focus(); f.select();"
                           "return document.activeElement === f;",
                           60s),
              true);
    ASSERT_TRUE(desktop.type("Mia"));
    ASSERT_TRUE(desktop.press("Tab"));
    // The names the program holds, asked again each time the last answer came.
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const got = window.__names; if (got && got.nickname === 'Mia') return got.nickname;"
                           "if (got !== 'asking') { window.__names = 'asking'; " +
                               invoke_script("account_names", json::object()) +
                               ".then((n) => { window.__names = n; }); } return null;",
                           30s),
              "Mia");
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const f = document.querySelector('section.st-page input[name=\"nickname\"]');"
                           "return f === window.__nickname ? f.value : 'another field';",
                           10s),
              "Mia");
    keep_shot(desktop.grab(window->second), "settings-name-saved");
}

// The memory page's note sheet takes the keyboard each time it opens, not
// only the first time in the window's life: what the player types goes into
// it.
TEST_F(GamePagesReal, TheNoteSheetTakesTheKeyboardEachTimeItOpens) {
    const auto window = keyboard_on("memory");
    ASSERT_TRUE(window) << "no game window to type into";
    ASSERT_EQ(wait_in_page(*man.inspector, "game",
                           // Opening the page shows its diary first; the diary's strip drawn
                           // tells that the page has opened, so the tab chosen now stays.
                           "const tab = document.querySelector('[data-action=\"tab-about\"]');"
                           "if (!tab || !document.querySelector('.dc-strip [data-day]')) return null;"
                           "tab.click(); return true;",
                           60s),
              true);
    for (const std::string typed : {"rain", "sea"}) {
        SCOPED_TRACE(typed);
        ASSERT_EQ(wait_in_page(*man.inspector, "game",
                               "const add = document.querySelector('[data-action=\"add\"]');"
                               "if (!add) return null; add.click(); return true;",
                               60s),
                  true);
        ASSERT_EQ(wait_in_page(*man.inspector, "game",
                               "const box = document.querySelector('.mm-note textarea');"
                               "return box && document.activeElement === box ? true : null;",
                               20s),
                  true);
        ASSERT_TRUE(desktop.type(typed));
        EXPECT_EQ(wait_in_page(*man.inspector, "game",
                               "const box = document.querySelector('.mm-note textarea');"
                               "return box && box.value === " + json(typed).dump() + " ? box.value : null;",
                               20s),
                  typed);
        keep_shot(desktop.grab(window->second), "memory-note-" + typed);
        ASSERT_EQ(wait_in_page(*man.inspector, "game",
                               "document.querySelector('.mm-note [data-action=\"sheet-cancel\"]').click();"
                               "return true;",
                               10s),
                  true);
        ASSERT_EQ(wait_in_page(*man.inspector, "game", "return document.querySelector('.mm-note') ? null : true;", 10s),
                  true);
    }
}

// The friends page fits the game window at its common sizes while the
// dashed ring turns: nothing scrolls sideways, only the stacked layout of a
// narrow window scrolls, downwards, and the dashed ring stays round the
// inner one when the window grows; her face in the middle is a picture.
TEST_F(GamePagesReal, TheFriendsPageFitsItsWindowWhileTheRingTurns) {
    const auto window = keyboard_on("friends");
    ASSERT_TRUE(window) << "no game window";
    // Her face in the middle of the ring names a picture: the ready player's
    // character has no avatar of her own, so it is her picture. (Whether it
    // draws depends on the build's policy for the development service's
    // pictures, which this build leaves out.)
    EXPECT_EQ(wait_in_page(*man.inspector, "game",
                           "const face = document.querySelector('.fr-face');"
                           "return face && getComputedStyle(face).backgroundImage.startsWith('url(') ? true : null;",
                           30s),
              true);
    struct Size {
        int width, height;
        bool scrolls_down;
    };
    for (const Size size : {Size{1180, 840, false}, Size{1280, 800, false}, Size{900, 700, true}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        ASSERT_EQ(command_output("xdotool windowsize " + std::to_string(window->first) + " " +
                                 std::to_string(size.width) + " " + std::to_string(size.height) + " && echo ok"),
                  "ok\n");
        // A quarter of the ring's turn puts its box's corners furthest out.
        const auto spill = wait_in_page(
            *man.inspector, "game",
            "if (innerWidth !== " + std::to_string(size.width) + " || innerHeight !== " +
                std::to_string(size.height) + ") return null;"
                // The highlight glides to its new place; the page has settled once it is there.
                "if (document.getAnimations().some((a) => a instanceof CSSTransition)) return null;"
                "const ring = document.querySelector('.fr-ring-outer'); if (!ring) return null;"
                "for (const a of ring.getAnimations()) a.currentTime = 5000;"
                "const c = document.querySelector('.g-content');"
                "return {x: c.scrollWidth > c.clientWidth || c.scrollLeft !== 0, y: c.scrollHeight > c.clientHeight,"
                " page: document.scrollingElement.scrollWidth > innerWidth || document.scrollingElement.scrollHeight > innerHeight};",
            30s);
        EXPECT_EQ(spill, (json{{"x", false}, {"y", size.scrolls_down}, {"page", false}}));
        // The centres of the two rings as drawn, a pixel apart at most.
        const auto apart = wait_in_page(
            *man.inspector, "game",
            "const middle = (s) => { const b = document.querySelector(s).getBoundingClientRect();"
            " return [b.left + b.width / 2, b.top + b.height / 2]; };"
            "const [a, b] = [middle('.fr-ring-inner'), middle('.fr-ring-outer')];"
            "return Math.round(Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1])));",
            10s);
        EXPECT_LE(apart.is_number() ? apart.get<int>() : 999, 1) << apart.dump();
        // Two frames drawn since, so the grab shows this size.
        ASSERT_EQ(wait_in_page(*man.inspector, "game",
                               "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));",
                               10s),
                  true);
        const auto shown = desktop.window(kChatTitle, man.program->pid());
        ASSERT_TRUE(shown);
        keep_shot(desktop.grab(shown->second), "friends-" + name);
    }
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

// The chat phrase the run script's banner names has her look at the
// computer once computer work is on: her line shows on the pet and the
// call's output reaches the service.
TEST_F(GamePagesReal, TheChatPhraseHasHerRunACommandOnTheComputer) {
    const auto data = man.home.path() / ".local/share/app.tulv.companion";
    ASSERT_TRUE(voice::record_computer_consent(data, run->accounts.account_id(kDevReadyPlayer), true));
    const auto sent = man.inspector->evaluate(
        "pet", invoke_script("send_message", {{"text", "帮我" + std::string(kDevComputerPhrase) + "吧"}}));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(wait_in_page(*man.inspector, "pet",
                           "const t = document.querySelector('.pet-say')?.textContent ?? '';"
                           "return t.includes('好，我在你的电脑上看一眼。') ? true : null;",
                           60s),
              true);
    ASSERT_TRUE(run->computer.wait_until([&] { return !run->computer.results("chat-call-1").empty(); }, 60s))
        << "no answer to her call";
    const json result = run->computer.results("chat-call-1").front();
    EXPECT_TRUE(result.value("stdout", "").starts_with("Linux")) << result.dump();
    EXPECT_EQ(result["exit"], 0);
    if (const auto pet = man.pet(desktop)) keep_shot(desktop.grab(pet->second), "pet-chat-phrase");
}

// A task she takes on in its thread is her work; the next chat line hands
// over what its run made, and the card on the pet opens it with the
// desktop's program for HTML files: a recording desktop entry notes the
// file it was started with.
TEST_F(GamePagesReal, AFinishedRunsCardOpensItsDeliveryInTheBrowser) {
    const auto opened = man.home.path() / "opened.txt";
    install_recording_handler(man.home.path() / ".local/share", man.home.path() / ".config", "text/html", opened);
    const std::string character(kDevReadyCharacter);
    ASSERT_TRUE(open_page(man, "tasks"));
    const auto asked = man.inspector->evaluate(
        "game", invoke_script("tasks_say", {{"character", character}, {"task", "new"}, {"text", "感谢信"}}));
    ASSERT_TRUE(asked) << asked.error();
    const auto tasks = run->tasks.tasks(run->accounts.account_id(kDevReadyPlayer), character);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]["group"], "working");
    const std::string run_id = tasks[0]["run"]["id"];

    const auto sent = man.inspector->evaluate("pet", invoke_script("send_message", {{"text", "信写好了吗"}}));
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(wait_in_page(*man.inspector, "pet",
                           "const card = document.querySelector('.pet-cards:not([hidden]) button');"
                           "return card && !card.disabled ? card.textContent : null;",
                           60s),
              "打开 · 感谢信");
    if (const auto pet = man.pet(desktop)) keep_shot(desktop.grab(pet->second), "pet-delivery-card");
    ASSERT_EQ(wait_in_page(*man.inspector, "pet",
                           "document.querySelector('.pet-cards:not([hidden]) button').click(); return true;"),
              true);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(opened); }, 30s)) << "the browser was not started";
    const auto stored =
        man.home.path() / ".local/share/app.tulv.companion/work/deliveries" / (run_id + ".html");
    EXPECT_EQ(read_text(opened), stored.string() + "\n");
    EXPECT_NE(read_text(stored).find("<h1>感谢信</h1>"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return man.player_logged("delivery_opened"); }, 10s));
    // Her work is filed as done now.
    EXPECT_EQ(run->tasks.task(tasks[0]["id"])["group"], "done");
}

}  // namespace
}  // namespace tulv::testing
