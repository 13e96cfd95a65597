// Two players become friends through the friends page of the real program:
// two `tulv` programs on one private desktop (pet_desktop.h), each signed in
// by keyboard to the development service as `scripts/run` starts it, with
// two addresses new to the service, past their first run (basics and a
// character each). 阿墨 types 阿凯's handle (the eight the service made from
// his account) on her friends page, in lower case with a hyphen the page
// drops, finds him and sends the request; 阿凯's page lists it and he
// accepts; each orbit then seats the other. The copy button of her handle's
// card puts the handle on the X clipboard, read back by another X client
// (xclip). The pages are read and pressed through WebKit's inspector; the
// game windows carry one title, each found by its program's process id.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/dev_service.h"
#include "support/dev_service_run.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_file_drag.h"
#include "support/pet_stage.h"
#include "support/player_computer.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The page refreshes its list every 45 s: a change made on the other
// program shows within that.
constexpr auto kRefreshLimit = 90s;

json in_friends(const Computer& computer, const std::string& body, std::chrono::milliseconds limit = 60s) {
    return wait_in_page(*computer.inspector, "game",
                        "const page = document.querySelector('section[data-page=\"friends\"]');"
                        "if (!page) return null;" + body,
                        limit);
}

// Opens the game window on its friends page: the handle its card shows.
json open_friends(const Computer& computer) {
    const auto opened = computer.inspector->evaluate("pet", invoke_script("open_game", {{"page", "friends"}}));
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    // The window's page is listed at the inspector once it loads.
    if (!wait_until([&] { return computer.inspector->evaluate("game", "true").has_value(); }, 60s)) {
        ADD_FAILURE() << "no game window's page";
        return nullptr;
    }
    const json own = in_friends(computer, "const own = page.querySelector('.fr-card .fr-glyphs')?.textContent ?? '';"
                                          "return own.length === 8 ? own : null;", 90s);
    if (own.is_null()) {
        const auto shown = computer.inspector->evaluate(
            "game", "[location.search, document.body.innerText.slice(0, 400)]");
        ADD_FAILURE() << "the friends page: " << (shown ? shown->dump() : shown.error());
    }
    return own;
}

// The name on the seat of `handle` on the orbit of `computer`'s page, as
// `kind` ("friend" or "pending"), once it has settled in.
json seat_of(const Computer& computer, std::string_view handle, std::string_view kind,
             std::chrono::milliseconds limit) {
    const std::string key = (kind == "friend" ? "f:" : "o:") + std::string(handle);
    return in_friends(computer,
                      "const seat = page.querySelector('.fr-orbit .fr-slot[data-key=\"" + key + "\"]');"
                      "if (!seat || !seat.classList.contains('is-" + std::string(kind) + "')) return null;"
                      "if (seat.getAnimations({subtree: true}).some((a) => a.playState === 'running' &&"
                      " a.effect?.getTiming().iterations !== Infinity)) return null;"
                      "return seat.querySelector('.fr-seat-name').textContent;",
                      limit);
}

// The game window of `computer`'s program, kept as `name` for a person to
// look at.
std::optional<std::pair<unsigned long, Box>> shoot_game(const Desktop& desktop, const Computer& computer,
                                                        const std::string& name) {
    // Two frames of the page begun after what it shows: the last one drawn.
    const auto drawn = computer.inspector->evaluate(
        "game", "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    EXPECT_TRUE(drawn) << drawn.error();
    const auto window = desktop.window(kChatTitle, computer.program->pid());
    if (window) keep_shot(desktop.grab(window->second), name);
    return window;
}

// A handle as a person might type it: in lower case, with a hyphen.
std::string typed_loosely(std::string handle) {
    for (auto& c : handle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return handle.substr(0, 4) + "-" + handle.substr(4);
}

TEST(FriendsPageReal, ARequestByHandleAcceptedOnTheOtherSideSeatsBothAndTheCardCopiesTheHandle) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
    TempDir service_data;
    auto service = DevService::start({.data_dir = service_data.path()});
    ASSERT_TRUE(service) << service.error();
    const auto run = add_dev_run_endpoints(**service, {.befriended = false});
    const std::string her_handle = dev_past_first_run(**service, *run, "mo@example.com", "阿墨", kDevReadyCharacter);
    const std::string his_handle = dev_past_first_run(**service, *run, "kai@example.com", "阿凯", kDevFriendCharacter);
    ASSERT_NE(her_handle, his_handle);

    Computer man, lin;
    // One after the other: each signs in by keys into its own login window.
    ASSERT_EQ(man.start(**service, "mo@example.com"), "");
    ASSERT_TRUE(man.pet(desktop)) << "no pet window of hers";
    ASSERT_EQ(lin.start(**service, "kai@example.com"), "");
    ASSERT_TRUE(lin.pet(desktop)) << "no pet window of his";
    ASSERT_FALSE(run->friend_road.friends->are_friends(her_handle, his_handle));

    // Her page: his handle typed as a person might, cut to its letters.
    ASSERT_EQ(open_friends(man), her_handle);
    const std::string typed = typed_loosely(his_handle);
    const auto entered = man.inspector->evaluate(
        "game", "(() => { const f = document.querySelector('.fr-field'); f.focus(); f.value = " + json(typed).dump() +
                    "; f.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertText'}));"
                    " return f.value; })()");
    ASSERT_TRUE(entered) << entered.error();
    EXPECT_EQ(*entered, his_handle);
    EXPECT_EQ(in_friends(man, "const found = page.querySelector('.fr-found');"
                              "return found && found.querySelector('[data-action=\"add\"]')"
                              " ? found.querySelector('.fr-who strong').textContent : null;"),
              "阿凯");
    EXPECT_EQ(count_of(**service, "GET /api/friends/lookup"), 1u);
    ASSERT_EQ(in_friends(man, "page.querySelector('.fr-found [data-action=\"add\"]').click(); return true;"), true);
    // Sent: her orbit holds his seat as pending until he answers.
    EXPECT_EQ(seat_of(man, his_handle, "pending", 30s), "阿凯");
    EXPECT_EQ(count_of(**service, "POST /api/friends/requests"), 1u);

    // His page, opened after her request, lists it; he accepts.
    ASSERT_EQ(open_friends(lin), his_handle);
    EXPECT_EQ(in_friends(lin, "const r = page.querySelector('.fr-requests:not([hidden]) .fr-request');"
                              "return r ? r.querySelector('.fr-who strong').textContent : null;"),
              "阿墨");
    ASSERT_EQ(in_friends(lin, "page.querySelector('.fr-request [data-action=\"accept\"]').click(); return true;"),
              true);
    EXPECT_EQ(seat_of(lin, her_handle, "friend", 30s), "阿墨");
    EXPECT_TRUE(run->friend_road.friends->are_friends(her_handle, his_handle));
    EXPECT_EQ(in_friends(lin, "return page.querySelector('.fr-requests').hidden;"), true);
    const auto his_window = shoot_game(desktop, lin, "friends-page-his-orbit");
    ASSERT_TRUE(his_window) << "no game window of his";

    // Hers seats him at its next refresh; his window is taken off the
    // screen first, so that hers shows whole.
    ASSERT_EQ(seat_of(man, his_handle, "friend", kRefreshLimit), "阿凯");
    ASSERT_EQ(command_output("xdotool windowunmap --sync " + std::to_string(his_window->first) + " && echo ok"),
              "ok\n");
    ASSERT_TRUE(shoot_game(desktop, man, "friends-page-her-orbit")) << "no game window of hers";

    // Her card's copy button: the handle is on the clipboard once the card
    // flashed (the page flashes it after the copy was answered).
    ASSERT_EQ(in_friends(man, "window.__flashed = false;"
                              "new MutationObserver((_, watch) => {"
                              "  if (!page.querySelector('.fr-card').classList.contains('is-flashing')) return;"
                              "  window.__flashed = true; watch.disconnect(); })"
                              ".observe(page.querySelector('.fr-card'), {attributes: true});"
                              "page.querySelector('.fr-copy').click(); return true;"),
              true);
    ASSERT_EQ(in_friends(man, "return window.__flashed ? true : null;"), true);
    EXPECT_EQ(command_output("xclip -o -selection clipboard"), her_handle);
}

}  // namespace
}  // namespace tulv::testing
