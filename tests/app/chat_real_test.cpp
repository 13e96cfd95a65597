// The chat window in the real program, as the player sees it: the
// development character on a desktop of her own (pet_desktop.h: Xvfb, a root
// of one colour, `xcompmgr -n`), signed in through the login window
// (pet_program.h), with a conversation on the service three pages long. The
// keys come from xdotool; what the page shows is read from its DOM through
// WebKit's inspector (page_inspector.h). The cases run in order on one
// program: the shortcut opens the window beside her, a typed line and its
// answer show as bubbles, the screen shows the window's transparent parts
// beside her, scrolling up brings the older turns from the service, and
// hiding and showing keeps the draft. Pictures of the screen are kept under
// $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "support/dev_service_account.h"
#include "support/login_keys.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// Three pages of the service's history (ten turns a page).
constexpr int kSeededTurns = 30;
// The turns the window shows when it opens: at most four, and past three
// bubbles no more than six, so three of one line each way.
constexpr int kShownAtOpen = 3;

struct ChatStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<Box> chat;
};

// Made at the first case, ended at the process's exit.
ChatStage& chat_stage() {
    static ChatStage s;
    static const bool started = [] {
        const bool ready = s.start([] {
            // Her answers must not wait on sound.
            return inspect_without_sound(s.inspector);
        });
        // Before the chat first asks for it. The handle shares the
        // service's state.
        if (ready) DevConversation(s.program->conversation()).seed_history(s.program->player(), std::string(kDevReadyCharacter), {kSeededTurns});
        return ready;
    }();
    (void)started;
    return s;
}

std::string character_id() { return std::string(kDevReadyCharacter); }

// The page's value of `expression`, or what went wrong (which equals no
// value looked for).
json in_chat(std::string_view expression) {
    return chat_stage().inspector->value_or_failure("chat", expression);
}

// The shown turns, in the page's order: each turn's player lines and hers.
json shown_turns() {
    return in_chat(
        "[...document.querySelectorAll('.chat-turn')].map((t) => ({"
        "  said: [...t.querySelectorAll('.chat-msg.is-mine')].map((n) => n.textContent),"
        "  hers: [...t.querySelectorAll('.chat-msg.is-hers')].map((n) => n.textContent)}))");
}

// The first player line of every turn of `shown_turns()`, in order.
std::vector<std::string> said_of(const json& turns) {
    std::vector<std::string> out;
    if (!turns.is_array()) return out;
    for (const auto& turn : turns) out.push_back(turn["said"].empty() ? "" : turn["said"][0].get<std::string>());
    return out;
}

std::vector<std::string> shown_said() { return said_of(shown_turns()); }

// True once the chat's message box can take typed keys: enabled, and the
// element the page keeps the keyboard on.
constexpr std::string_view kMessageBoxHasTheKeys =
    "(() => { const box = document.querySelector('.chat-input');"
    "  return !!box && !box.disabled && document.activeElement === box; })()";

bool key(const std::string& keys) { return std::system(("xdotool key " + keys).c_str()) == 0; }

std::optional<Box> chat_on_screen() { return chat_stage().chat_on_screen(); }

std::string chat_window_id() {
    const auto window = chat_stage().desktop.window(kChatTitle);
    return window ? std::to_string(window->first) : "";
}

// The service's history requests that continue from a position.
std::size_t older_pages_asked() {
    const std::string path = "/api/characters/" + character_id() + "/history";
    std::size_t count = 0;
    for (const auto& request : chat_stage().program->service().requests())
        count += request.method == "GET" && request.path == path && request.query.find("before=") != std::string::npos;
    return count;
}

TEST(ChatReal, CtrlShiftEnterOpensTheWindowBesideHerWithTheNewestTurns) {
    auto& s = chat_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box pet = s.shown_pet();
    ASSERT_GT(pet.area(), 0);
    ASSERT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the login window stayed";
    // Her drawn pixels before the chat can stand over them (her first frame
    // reaches the screen a little after the page has drawn it).
    const Box her = her_box(pet);
    Picture drawn;
    ASSERT_TRUE(wait_until([&] { return (drawn = s.desktop.grab(her)).drawn_bounds().has_value(); }, 30s))
        << "nothing of her is on screen";
    ASSERT_TRUE(key("ctrl+shift+Return"));
    // Its first showing makes a web view, which takes a while on a busy machine.
    ASSERT_TRUE(wait_until([&] { return (s.chat = chat_on_screen()).has_value(); }, 90s))
        << "no chat window of 360 × 560; events: " << s.program->events();
    const Box chat = *s.chat;

    // On the side of her with more room, against her drawn shape and never
    // over it, its bottom on hers (held inside the work area above the panel).
    const bool left = her.x > kScreenWidth - (her.x + her.width);
    EXPECT_EQ(chat.x + chat.width <= her.x + her.width / 2, left) << "her box " << her.x << "+" << her.width;
    long covered = 0;
    for (int y = std::max(chat.y, her.y); y < std::min(chat.y + chat.height, her.y + her.height); ++y)
        for (int x = std::max(chat.x, her.x); x < std::min(chat.x + chat.width, her.x + her.width); ++x)
            covered += shows_root(drawn.at(x, y)) ? 0 : 1;
    EXPECT_EQ(covered, 0) << "the chat at " << chat.x << " covers her";
    const int want_bottom = std::min(her.y + her.height, kScreenHeight - kPanel);
    EXPECT_NEAR(chat.y + chat.height, want_bottom, 2);
    EXPECT_GE(chat.x, 0);
    EXPECT_LE(chat.x + chat.width, kScreenWidth);

    // The newest turns of the seeded history, oldest first.
    json turns;
    const std::vector<std::string> want = {"第27句", "第28句", "第29句"};
    EXPECT_TRUE(wait_until([&] { return said_of(turns = shown_turns()) == want; }, 30s))
        << "shown: " << turns.dump() << "; events: " << s.program->events();
    ASSERT_EQ(turns.size(), std::size_t{kShownAtOpen});
    EXPECT_EQ(turns.back()["hers"], json::array({dev_plain_reply("第29句")}));
}

TEST(ChatReal, ATypedLineAndItsAnswerShowAsBubblesInView) {
    auto& s = chat_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat.has_value()) << "the window did not open";
    const std::string said = "hello from the keyboard";
    const std::string request = "POST /api/characters/" + character_id() + "/turns";
    // The page says its message box holds the focus before a key goes.
    ASSERT_TRUE(wait_until([] { return in_chat(kMessageBoxHasTheKeys) == true; }, 30s))
        << "the message box never took the focus; events: " << s.program->events();
    ASSERT_TRUE(type_line(chat_window_id(), said));
    const auto seen = [&] {
        const auto space = request.find(' ');
        return s.program->service().count(request.substr(0, space), request.substr(space + 1)) > 0;
    };
    ASSERT_TRUE(wait_until(seen, 30s)) << "the line never reached the service; events: " << s.program->events();

    // One turn: the player's line, then her answer, as the last bubbles.
    const json want = {{"said", {said}}, {"hers", {dev_plain_reply(said)}}};
    json turns;
    EXPECT_TRUE(wait_until([&] { return (turns = shown_turns()).is_array() && !turns.empty() && turns.back() == want; }, 30s))
        << "shown: " << turns.dump() << "; events: " << s.program->events();
    // No echo of the line is left outside its turn.
    EXPECT_EQ(in_chat("document.querySelectorAll('.chat-messages > .chat-msg').length"), 0);
    // The newest stays in view: her answer's bubble is inside the thread.
    const auto in_view = [] {
        return in_chat(
                   "(() => { const box = document.querySelector('.chat-thread').getBoundingClientRect();"
                   "  const last = [...document.querySelectorAll('.chat-msg.is-hers')].at(-1).getBoundingClientRect();"
                   "  return last.top >= box.top - 1 && last.bottom <= box.bottom + 1; })()") == true;
    };
    EXPECT_TRUE(wait_until(in_view, 10s)) << "her answer is out of view";
}

// The window's empty parts show the desktop; the bubbles and the dock do not.
TEST(ChatReal, TheScreenShowsTheTransparentWindowNextToHer) {
    auto& s = chat_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat.has_value()) << "the window did not open";
    const Box pet = s.shown_pet();
    // Where the chat stands now: a pose of hers that reached into it since
    // it opened has moved it clear.
    s.chat = chat_on_screen();
    ASSERT_TRUE(s.chat.has_value()) << "no chat window on the screen";
    const Box chat = *s.chat;
    // Her answer to the typed line is on the screen, not only in the page:
    // a few pixels inside its bubble's left edge show the bubble's dark fill.
    const json bubble = in_chat(
        "(() => { const r = [...document.querySelectorAll('.chat-msg.is-hers')].at(-1).getBoundingClientRect();"
        "  return [Math.round(r.left) + 6, Math.round(r.top + r.height / 2)]; })()");
    ASSERT_TRUE(bubble.is_array()) << bubble.dump();
    const int bx = chat.x + bubble[0].get<int>(), by = chat.y + bubble[1].get<int>();
    const auto dark = [&] {
        const Rgb p = s.desktop.grab({bx, by, 1, 1}).at(bx, by);
        return p.r < 80 && p.g < 80 && p.b < 80;
    };
    EXPECT_TRUE(wait_until(dark, 10s)) << "her answer's bubble is not drawn at " << bx << "," << by;
    // Both windows and the desktop around them.
    const int left = std::max(0, std::min(pet.x, chat.x) - 40), top = std::max(0, std::min(pet.y, chat.y) - 40);
    const int right = std::min(kScreenWidth, std::max(pet.x + pet.width, chat.x + chat.width) + 40);
    const int bottom = std::min(kScreenHeight, std::max(pet.y + pet.height, chat.y + chat.height));
    const auto picture = s.desktop.grab({left, top, right - left, bottom - top});
    keep_shot(picture, "chat-beside-her");

    long desktop = 0, drawn = 0;
    for (int y = chat.y; y < chat.y + chat.height; ++y)
        for (int x = chat.x; x < chat.x + chat.width; ++x) ++(shows_root(picture.at(x, y)) ? desktop : drawn);
    // Most of it is empty above a short conversation, yet bubbles are drawn.
    EXPECT_GT(desktop * 3, chat.area()) << desktop << " of " << chat.area() << " pixels show the desktop";
    EXPECT_GT(drawn, 3000) << "nothing of the chat is drawn";
    // The top rows, above the turns, are the desktop's.
    for (int x = chat.x + 2; x < chat.x + chat.width - 2; x += 17) EXPECT_TRUE(shows_root(picture.at(x, chat.y + 2))) << x;
    // She is drawn in her window beside it.
    const auto her = s.desktop.grab(pet).drawn_bounds();
    ASSERT_TRUE(her.has_value()) << "nothing of her is on screen";
    const Box box = her_box(pet);
    EXPECT_TRUE(her->x + her->width > box.x && her->x < box.x + box.width);
}

TEST(ChatReal, ScrollingUpBringsTheOlderTurnsFromTheService) {
    auto& s = chat_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat.has_value()) << "the window did not open";
    s.chat = chat_on_screen();
    ASSERT_TRUE(s.chat.has_value()) << "no chat window on the screen";
    const Box chat = *s.chat;
    const std::size_t pages_before = older_pages_asked();
    // The wheel over the newest bubble, which takes the pointer.
    const json at = in_chat(
        "(() => { const r = [...document.querySelectorAll('.chat-msg')].at(-1).getBoundingClientRect();"
        "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    ASSERT_TRUE(at.is_array()) << at.dump();
    const int x = chat.x + at[0].get<int>(), y = chat.y + at[1].get<int>();
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
    // What the page saw of the wheel, kept for a failure's message: a step
    // that never reached the page reads apart from one the page undid.
    ASSERT_EQ(in_chat("(() => { const seen = window.__wheelSeen = [];"
                      "  const thread = document.querySelector('.chat-thread');"
                      "  const note = (e) => seen.push([e.type, Math.round(performance.now()),"
                      "    Math.round(thread.scrollTop), e.deltaY ?? null]);"
                      "  thread.addEventListener('wheel', note, true); thread.addEventListener('scroll', note, true);"
                      "  return true; })()"),
              true);
    const auto wheel_seen = [] { return in_chat("window.__wheelSeen.slice(-40)").dump(); };

    // One wheel step at a time, each waited for: it scrolls the thread up,
    // or at its top brings four older turns. The page takes one reveal per
    // 450 ms so that a flick does not pull the whole history, so a step at
    // the top waits that long after the last reveal was seen.
    // Read two frames on, when the view the page placed after new turns
    // stands: a wheel step before that placement is undone by it.
    const auto thread_state = [] {
        return in_chat(
            "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(["
            "  Math.round(document.querySelector('.chat-thread').scrollTop),"
            "  document.querySelector('.chat-turn .chat-msg.is-mine')?.textContent ?? '']))))");
    };
    std::vector<std::string> said = shown_said();
    auto last_reveal = std::chrono::steady_clock::now() - 1s;
    bool oldest = !said.empty() && said.front() == "第0句";
    for (int step = 0; step < 400 && !oldest; ++step) {
        const json before = thread_state();
        ASSERT_TRUE(before.is_array()) << before.dump();
        if (before[0].get<long>() <= 2) std::this_thread::sleep_until(last_reveal + 600ms);
        ASSERT_EQ(std::system("xdotool click 4"), 0);
        json after;
        ASSERT_TRUE(wait_until([&] { return (after = thread_state()).is_array() && after != before; }, 30s))
            << "a wheel step changed nothing at " << before.dump() << ": " << after.dump()
            << "; the page saw: " << wheel_seen() << "; events: " << s.program->events();
        if (after[1] != before[1]) last_reveal = std::chrono::steady_clock::now();
        said = shown_said();
        oldest = !said.empty() && said.front() == "第0句";
    }
    EXPECT_TRUE(oldest) << "shown: " << json(said).dump() << "; events: " << s.program->events();
    // The first page held ten turns: the rest came from the service.
    EXPECT_GE(older_pages_asked(), pages_before + 2);
    // From the top, the seeded turns in order, none twice (the page holds
    // the turns near the view).
    ASSERT_GE(said.size(), std::size_t{kShownAtOpen});
    for (std::size_t i = 0; i < said.size() && i < std::size_t{kSeededTurns}; ++i)
        EXPECT_EQ(said[i], "第" + std::to_string(i) + "句") << json(said).dump();
    // With the whole history shown, the day's head stands above it.
    EXPECT_TRUE(wait_until([] { return in_chat("!document.querySelector('.chat-thread-head').hidden") == true; }, 10s));
    ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
}

TEST(ChatReal, HidingAndShowingKeepsTheDraft) {
    auto& s = chat_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat.has_value()) << "the window did not open";
    const std::string id = chat_window_id();
    const std::string draft = "a draft kept aside";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id).c_str()), 0);
    ASSERT_EQ(std::system(("xdotool type --delay 30 '" + draft + "'").c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return in_chat("document.querySelector('.chat-input').value") == draft; }, 10s));

    ASSERT_TRUE(key("ctrl+shift+Return"));
    EXPECT_TRUE(wait_until([&] { return !chat_on_screen().has_value(); }, 20s)) << "the window stayed";
    ASSERT_TRUE(key("ctrl+shift+Return"));
    std::optional<Box> again;
    ASSERT_TRUE(wait_until([&] { return (again = chat_on_screen()).has_value(); }, 20s)) << "the window came not back";
    EXPECT_EQ(chat_window_id(), id) << "a new window was built";
    // Placed anew beside her drawn shape, which may have come since the first
    // showing (before it the chat keeps clear of her whole box): on the same
    // side, its bottom where it was.
    const Box her = her_box(s.shown_pet());
    const auto on_left = [&](const Box& chat) { return chat.x + chat.width <= her.x + her.width / 2; };
    EXPECT_EQ(on_left(*again), on_left(*s.chat)) << "shown again at " << again->x << ", first at " << s.chat->x;
    EXPECT_EQ(again->y, s.chat->y);
    EXPECT_EQ(in_chat("document.querySelector('.chat-input').value"), draft);
    // Hiding trimmed the long conversation back to the newest turns.
    const auto said = shown_said();
    EXPECT_LE(said.size(), std::size_t{kShownAtOpen}) << json(said).dump();
}

}  // namespace
}  // namespace tulv::testing
