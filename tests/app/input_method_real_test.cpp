// Typing Chinese through an input method in the real program, as most
// players do: IBus with its Pinyin engine (ibus-libpinyin) on the test's
// private desktop (pet_desktop.h), the program signed in through the login
// window (pet_program.h) and using IBus through GTK's input method module.
// The keys come from xdotool into the focused window; what the page shows
// (the composition's text, its events) is read through WebKit's inspector
// (page_inspector.h), as is what the page sent.
//
// One table holds every text box of every view, each row with its view,
// how it is opened, the box, and what its sending is. The rows run in order
// on two programs, one after the other: the ready player's (the chat
// window's message box, her reply box on the pet window, the plug-ins
// panel's paste box on the game window, the screenshot tool's text box),
// then a new player's, whose sign-in the test drives itself with the Pinyin
// engine already on (the login window's address and code fields), and who
// then gets the first-run window (its name field). What a box sent is
// counted in its page: the invoke calls of the box's command that carry its
// text (window.fetch is wrapped for the row), or, where the box sends
// nothing but moves the page on, the steps the page logged.
//
// Not in the table: the first-run window's other fields (her name, the
// talk style's texts) lie steps further, behind clicks this test does not
// repeat (tests/support/first_run.cpp drives them without an input method),
// and the talk style's fields have no Enter of their own. They are the same
// text field as the name field here, with the same guard.
//
// Like every Pinyin engine, ibus-libpinyin shows the converted text ("你好")
// while composing, commits it on Space, and commits the typed letters on
// Enter. So a box gets "nihao", Space (the composition "你好" is committed),
// "nihao" again and Enter: that Enter confirms the second composition and
// must send nothing; the next Enter sends "你好nihao", once.
#include <gtest/gtest.h>

#include <spawn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "shell/private_display.h"
#include "support/dev_service_account.h"
#include "support/first_run.h"
#include "support/login_keys.h"
#include "support/page_inspector.h"
#include "support/pet_stage.h"
#include "support/player_click.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kPinyin = "nihao";
constexpr std::string_view kConverted = "你好";
// The first composition committed by Space, the second by Enter.
const std::string kSent = std::string(kConverted) + std::string(kPinyin);

// An IBus daemon of the test's own, on the private display, its bus at an
// address in a temporary folder (so no other IBus of the machine is
// touched), its settings in memory; stopped when the record goes, after the
// program that used it.
class InputMethod {
public:
    // Empty when the daemon listens, else why not. Until `use_pinyin` it
    // passes the keys through (the sign-in types an e-mail address).
    std::string start() {
        m_address = "unix:path=" + (m_dir / "bus").string();
        std::vector<std::string> env_text = {"XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                                             "XDG_CACHE_HOME=" + (m_dir / "cache").string(),
                                             "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(nullptr);
        // No panel or emoji program beside it; its settings program stays
        // (without it the Pinyin engine never starts).
        std::vector<std::string> args = {"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                         "--address=" + m_address};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_daemon.pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            m_daemon.pid = 0;
            return "ibus-daemon did not start (scripts/setup installs ibus)";
        }
        // The daemon makes its socket once it listens.
        if (!wait_until([&] { return std::filesystem::exists(m_dir / "bus"); }, 60s)) return "ibus-daemon never listened";
        return {};
    }

    // Empty when the Pinyin engine is the one the daemon gives every field
    // (the focused one at once), else why not.
    std::string use_pinyin() const {
        // ibus 1.5.27 answers 1 even when the switch took: what counts is
        // the engine it then names.
        ibus_says("engine libpinyin");
        if (!wait_until([&] { return ibus_says("engine") == "libpinyin\n"; }, 30s))
            return "IBus never took its Pinyin engine (ibus-libpinyin): " + ibus_says("engine");
        return {};
    }

    const std::string& address() const { return m_address; }

private:
    std::string ibus_says(const std::string& command) const {
        const auto out = m_dir / "said";
        (void)std::system(("IBUS_ADDRESS='" + m_address + "' ibus " + command + " >'" + out.string() + "' 2>&1").c_str());
        return read_text(out);
    }

    TempDir m_temp;
    std::filesystem::path m_dir = m_temp.path();
    std::string m_address;
    ChildProcess m_daemon;
};

// A player's program on its own desktop, its pages inspected, with the
// test's IBus daemon, which the first program's stage starts and which
// outlives both: its Pinyin engine, once it runs, stays the one it gives
// (an engine's first start can take longer than its daemon waits for it on
// a loaded machine, and a second daemon would start it again).
struct ImeStage : PetStage {
    explicit ImeStage(InputMethod& method) : ime(method) {}
    ~ImeStage() { program.reset(); }

    std::optional<PageInspector> inspector;
    InputMethod& ime;

    // `sign_in` empty: the ready player, signed in by the keys before the
    // Pinyin engine is on.
    bool begin(std::string email, std::function<Result<>()> sign_in = {}) {
        return start(
            [&, sign_in = std::move(sign_in)] {
                if (auto failure = inspect_without_sound(inspector); !failure.empty()) return failure;
                if (ime.address().empty())
                    if (auto failure = ime.start(); !failure.empty()) return failure;
                // GTK's IBus module, on the test's daemon.
                ::setenv("GTK_IM_MODULE", "ibus", 1);
                ::setenv("IBUS_ADDRESS", ime.address().c_str(), 1);
                program->sign_in = sign_in;
                return std::string();
            },
            std::move(email));
    }

    json in_page(std::string_view view, const std::string& expression) const {
        return inspector->value_or_failure(view, expression);
    }
};

// Whether the page's focus is in the box, and the box takes keys.
bool focused(const ImeStage& s, std::string_view view, std::string_view selector) {
    return s.in_page(view, "(() => { const box = " + page_element(selector) +
                               "; return !!box && !box.disabled && document.activeElement === box; })()") == true;
}

// Puts `text` into the box as a finished edit of the player's would (the
// box's own edit handler reads it), the caret at its end.
bool fill(const ImeStage& s, std::string_view view, std::string_view selector, std::string_view text) {
    return s.in_page(view, "(() => { const box = " + page_element(selector) + "; box.value = " + json(text).dump() +
                               "; box.dispatchEvent(new Event('input', {bubbles: true})); return box.value; })()") ==
           text;
}

// A pointer click on an element of the page in the window at `window`.
::testing::AssertionResult click_on(const ImeStage& s, std::string_view view, const pet_desktop::Box& window,
                                    std::string_view selector) {
    return click_as_player([&](const std::string& expression) { return s.in_page(view, expression); }, window.x,
                           window.y, selector, 30s);
}

// One text box of a view.
struct BoxRow {
    std::string name;
    std::string view;      // the page ("chat")
    std::string selector;  // the box in it
    // Opens the view and gives the box the page's focus; answers the X
    // window to type into, empty when the view holds the keyboard itself.
    // Fails its row (gtest) when the view does not come.
    std::function<std::string(ImeStage&)> open;
    // What sending is: a call of this command whose arguments hold `sent`.
    std::string command;
    std::string sent = kSent;
    // The box's value once the second composition is confirmed, from its
    // value before the typing: the composed text at the caret, the end by
    // default.
    std::function<std::string(const std::string&)> after = [](const std::string& before) { return before + kSent; };
    // When set, sending shows otherwise (the page moves on): how often it did.
    std::function<int(ImeStage&)> sent_count = {};
};

// Watches the box's composition events (as "start:" and "end:<text>") and
// the page's calls of the row's command, from now on.
bool watch(const ImeStage& s, const BoxRow& row) {
    return s.in_page(row.view, "(() => { const box = " + page_element(row.selector) +
                                   "; window.__compositions = [];"
                                   "  for (const kind of ['start', 'end']) box.addEventListener('composition' + kind,"
                                   "    (e) => window.__compositions.push(kind + ':' + (kind === 'end' ? e.data : '')));"
                                   "  window.__sent = []; window.__fetch = window.__fetch || window.fetch;"
                                   "  const address = 'ipc://localhost/' + " +
                                   json(row.command).dump() +
                                   ";"
                                   "  window.fetch = (url, init) => {"
                                   "    if (String(url) === address) window.__sent.push(String(init?.body ?? ''));"
                                   "    return window.__fetch.call(window, url, init); };"
                                   "  return document.activeElement === box; })()") == true;
}

int sent(ImeStage& s, const BoxRow& row) {
    if (row.sent_count) return row.sent_count(s);
    const json count = s.in_page(row.view, "window.__sent.filter((body) => body.includes(" + json(row.sent).dump() +
                                               ")).length");
    return count.is_number_integer() ? count.get<int>() : -1;
}

// The rule for every box: "nihao" composes, Space commits "你好", "nihao"
// composes again and Enter confirms it, which sends nothing; the next Enter
// sends the text once.
void compose_and_send(ImeStage& s, const BoxRow& row) {
    // A row ends at its own first fatal failure; the next row still runs.
    const bool failed_before = ::testing::Test::HasFatalFailure();
    const std::string window = row.open(s);
    if (!failed_before && ::testing::Test::HasFatalFailure()) return;
    const json before = s.in_page(row.view, page_element(row.selector) + ".value");
    ASSERT_TRUE(before.is_string()) << before.dump();
    ASSERT_TRUE(watch(s, row)) << "the box does not hold the focus";
    const auto compositions = [&] { return s.in_page(row.view, "window.__compositions ?? null"); };
    const auto saw = [&](const std::vector<std::string>& events) { return compositions() == json(events); };
    if (!window.empty()) {
        ASSERT_TRUE(run_command("xdotool windowfocus --sync " + window));
    }

    ASSERT_TRUE(run_command("xdotool type --delay 40 " + std::string(kPinyin)));
    // The engine's conversion shows in the box while the composition runs.
    EXPECT_TRUE(wait_until(
        [&] {
            const json value = s.in_page(row.view, page_element(row.selector) + ".value");
            return value.is_string() && value.get<std::string>().find(kConverted) != std::string::npos &&
                   saw({"start:"});
        },
        30s))
        << "no composition of " << kConverted << ": " << s.in_page(row.view, page_element(row.selector) + ".value") << " "
        << compositions();
    ASSERT_TRUE(run_command("xdotool key space"));
    const std::string committed = "end:" + std::string(kConverted);
    ASSERT_TRUE(wait_until([&] { return saw({"start:", committed}); }, 30s))
        << "Space committed nothing: " << compositions();
    ASSERT_TRUE(run_command("xdotool type --delay 40 " + std::string(kPinyin)));
    ASSERT_TRUE(wait_until([&] { return saw({"start:", committed, "start:"}); }, 30s))
        << "no second composition: " << compositions();

    ASSERT_TRUE(run_command("xdotool key Return"));
    ASSERT_TRUE(wait_until([&] { return saw({"start:", committed, "start:", "end:" + std::string(kPinyin)}); }, 30s))
        << "Enter confirmed nothing: " << compositions();
    EXPECT_EQ(s.in_page(row.view, page_element(row.selector) + ".value"), row.after(before.get<std::string>()))
        << "the confirming Enter changed the box";
    // A page that moved on at that Enter (the first-run window's step) has
    // taken the box away by now.
    EXPECT_EQ(sent(s, row), 0) << "the confirming Enter sent";
    EXPECT_TRUE(focused(s, row.view, row.selector)) << "the confirming Enter took the box away";

    ASSERT_TRUE(run_command("xdotool key Return"));
    ASSERT_TRUE(wait_until([&] { return sent(s, row) > 0; }, 60s))
        << "the second Enter sent nothing; events: " << s.program->events();
    // Had the confirming Enter sent too, its call would have come first.
    EXPECT_EQ(sent(s, row), 1);
}

// The chat window, opened by its key; the login window bore the same title,
// and the chat is the one of its size.
std::string open_chat(ImeStage& s) {
    std::optional<std::pair<unsigned long, pet_desktop::Box>> window;
    EXPECT_TRUE(run_command("xdotool key ctrl+shift+Return"));
    EXPECT_TRUE(wait_until(
        [&] {
            window = s.desktop.window(kChatTitle);
            return window && window->second.width == kChatWidth && window->second.height == kChatHeight;
        },
        90s))
        << "no chat window; events: " << s.program->events();
    EXPECT_TRUE(wait_until([&] { return focused(s, "chat", ".chat-input"); }, 30s))
        << "the message box never took the focus; events: " << s.program->events();
    return window ? std::to_string(window->first) : std::string();
}

// Her reply box shows under her line while the pointer is over her and the
// chat window is closed; a click into it gives the pet window the keyboard.
std::string open_her_reply(ImeStage& s) {
    EXPECT_TRUE(run_command("xdotool key ctrl+shift+Return"));
    EXPECT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the chat window stayed";
    const auto pet = s.desktop.window(shell::config::kPetWindowTitle);
    if (!pet) {
        ADD_FAILURE() << "no pet window";
        return {};
    }
    // Over her: the right part of her window (300 × 450 at scale 1), its middle.
    const auto& box = pet->second;
    EXPECT_TRUE(run_command("xdotool mousemove " + std::to_string(box.x + box.width - 150) + " " +
                    std::to_string(box.y + box.height - 225)));
    // A line of the player's gets her answer on the pet window.
    const auto asked = s.inspector->evaluate("pet", invoke_script("send_message", {{"text", "在吗"}}), 10s);
    EXPECT_TRUE(asked.has_value()) << asked.error();
    EXPECT_TRUE(wait_until([&] { return s.in_page("pet", "!" + page_element(".pet-reply-form") + ".hidden") == true; }, 60s))
        << "her reply box never showed; routed: " << json(s.program->logged("conversation", "reply_routed")).dump()
        << "; events: " << s.program->events();
    const json at = s.in_page("pet", "(() => { const r = " + page_element(".pet-reply-input") +
                                         ".getBoundingClientRect();"
                                         "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    if (!at.is_array()) {
        ADD_FAILURE() << at.dump();
        return {};
    }
    EXPECT_TRUE(run_command("xdotool mousemove " + std::to_string(box.x + at[0].get<int>()) + " " +
                    std::to_string(box.y + at[1].get<int>()) + " click 1"));
    EXPECT_TRUE(wait_until([&] { return focused(s, "pet", ".pet-reply-input"); }, 30s))
        << "her reply box never took the focus; events: " << s.program->events();
    return std::to_string(pet->first);
}

// The game window on its settings page, as the pet's menu opens it, at
// 1180 × 840 with the product's name as its title; a click into the paste box.
std::string open_plugins(ImeStage& s) {
    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", {{"page", "settings"}}), 10s);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    std::optional<std::pair<unsigned long, pet_desktop::Box>> game;
    const bool shown = wait_until(
        [&] {
            game = s.desktop.window(kChatTitle);
            return game && game->second.width == 1180 && game->second.height == 840;
        },
        90s);
    if (!shown) {
        ADD_FAILURE() << "no game window; events: " << s.program->events();
        return {};
    }
    // The sections above the box grow as their loads answer: the pointer is
    // placed once the page says it has settled and the plug-ins are listed.
    EXPECT_TRUE(wait_until(
        [&] {
            return s.in_page("game", kSettingsSettled) == true;
        },
        60s))
        << "no settled plug-in box; events: " << s.program->events();
    EXPECT_TRUE(click_on(s, "game", game->second, ".g-plugin-paste"));
    EXPECT_TRUE(wait_until([&] { return focused(s, "game", ".g-plugin-paste"); }, 30s)) << "the paste box took no focus";
    return std::to_string(game->first);
}

// The capture key, a selection dragged, the text tool and a click inside the
// selection, where the text box opens focused. The capture's window holds
// the keyboard while it is open.
std::string open_capture_text(ImeStage& s) {
    EXPECT_TRUE(run_command("xdotool mousemove 300 300 key ctrl+alt+x"));
    EXPECT_TRUE(wait_until([&] { return s.in_page("capture", "!!" + page_element(".capture-stage")) == true; }, 90s))
        << "no capture page; events: " << s.program->events();
    // The held picture of the screen lies over the page until the page is
    // ready: the page sees the pointer once it is gone.
    EXPECT_TRUE(run_command("xdotool mousemove 310 310"));
    EXPECT_TRUE(wait_until([&] { return s.in_page("capture", page_element(".capture-stage") + ".matches(':hover')") == true; },
                           60s))
        << "the capture page never saw the pointer";
    EXPECT_TRUE(run_command("xdotool mousedown 1 mousemove 500 400 mousemove 700 500 mouseup 1"));
    EXPECT_TRUE(wait_until([&] { return s.in_page("capture", "!!" + page_element(".capture-toolbar")) == true; }, 30s))
        << "no selection";
    EXPECT_TRUE(click_on(s, "capture", {0, 0, 0, 0}, "[data-action=\"text\"]"));
    EXPECT_TRUE(wait_until([&] { return s.in_page("capture", page_element(".capture-stage") + ".dataset.tool") == "text"; },
                           30s));
    EXPECT_TRUE(run_command("xdotool mousemove 450 380 click 1"));
    EXPECT_TRUE(wait_until([&] { return focused(s, "capture", ".capture-text"); }, 30s))
        << "the text box never took the focus";
    return {};
}

constexpr std::string_view kNewcomerDomain = "@example.com";

// The login window once its page is ready (the e-mail method focused): the
// Pinyin engine goes on, Enter opens the address field, which holds the
// address's domain with the caret before it.
std::string open_address(ImeStage& s) {
    EXPECT_TRUE(s.program->wait_logged("app", "login_window_ready", 120s)) << "the login page never reported ready";
    const auto window = login_window(s.program->pid());
    if (!window) {
        ADD_FAILURE() << "no login window";
        return {};
    }
    const std::string pinyin = s.ime.use_pinyin();
    EXPECT_TRUE(pinyin.empty()) << pinyin;
    EXPECT_TRUE(run_command("xdotool windowfocus --sync " + *window + " key Return"));
    EXPECT_TRUE(wait_until([&] { return focused(s, "login", "input[name=email]"); }, 60s)) << "no address field";
    EXPECT_TRUE(fill(s, "login", "input[name=email]", kNewcomerDomain));
    EXPECT_TRUE(run_command("xdotool key Home"));
    return *window;
}

// The code field, once the code was sent; it holds the code.
std::string open_code(ImeStage& s) {
    EXPECT_TRUE(s.program->wait_logged("app", "email_code_sent", 60s)) << "the code request was not answered";
    EXPECT_TRUE(wait_until([&] { return focused(s, "login", "input[name=code]"); }, 60s)) << "no code field";
    EXPECT_TRUE(fill(s, "login", "input[name=code]", kDevEmailCode));
    return login_window(s.program->pid()).value_or(std::string());
}

// The first-run window opens on the player's name, its first field focused.
std::string open_first_name(ImeStage& s) {
    pet_desktop::Box box;
    first_run::open_first_run(s, box);
    const auto window = s.desktop.window(first_run::kOnboardingTitle);
    EXPECT_TRUE(wait_until([&] { return focused(s, "onboarding", "input[name=nickname]"); }, 30s))
        << "the name field took no focus";
    return window ? std::to_string(window->first) : std::string();
}

int entered_head_start(ImeStage& s) {
    int count = 0;
    for (const auto& line : s.program->logged("app", "onboarding_screen_enter"))
        count += line.contains("data") && line["data"].value("detail", json::object()).value("screen", "") == "head_start";
    return count;
}

// The ready player's boxes, in the order they open, then the new player's.
std::vector<BoxRow> ready_player_boxes() {
    return {
        {"chat", "chat", ".chat-input", open_chat, "send_message"},
        {"her reply", "pet", ".pet-reply-input", open_her_reply, "send_message"},
        {"plug-in paste", "game", ".g-plugin-paste", open_plugins, "plugins_parse"},
        {"screenshot text", "capture", ".capture-text", open_capture_text, "capture_sync"},
    };
}

std::vector<BoxRow> new_player_boxes() {
    return {
        {"address", "login", "input[name=email]", open_address, "email_code_send", kSent + std::string(kNewcomerDomain),
         [](const std::string& domain) { return kSent + domain; }},
        // The field keeps digits only: what was composed goes at its end.
        {"code", "login", "input[name=code]", open_code, "email_code_verify", std::string(kDevEmailCode),
         [](const std::string& code) { return code; }},
        {"first name", "onboarding", "input[name=nickname]", open_first_name, "", kSent,
         [](const std::string& name) { return name + kSent; }, entered_head_start},
    };
}

TEST(InputMethodReal, EveryTextBoxSendsOnlyOnTheEnterAfterTheComposition) {
    InputMethod ime;
    {
        ImeStage s(ime);
        ASSERT_TRUE(s.begin(std::string(kDevReadyPlayer))) << s.failure;
        s.shown_pet();
        ASSERT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the login window stayed";
        const std::string pinyin = s.ime.use_pinyin();
        ASSERT_TRUE(pinyin.empty()) << pinyin;
        for (const auto& row : ready_player_boxes()) {
            SCOPED_TRACE(row.name);
            compose_and_send(s, row);
        }
    }

    // The new player's address is what the address field sends.
    const auto rows = new_player_boxes();
    ImeStage s(ime);
    const bool signed_in = s.begin(kSent + std::string(kNewcomerDomain), [&]() -> Result<> {
        for (const auto& row : rows) {
            if (row.view != "login") continue;
            SCOPED_TRACE(row.name);
            const bool failed_before = ::testing::Test::HasFatalFailure();
            compose_and_send(s, row);
            if (!failed_before && ::testing::Test::HasFatalFailure()) return fail(row.name + " failed");
        }
        return {};
    });
    ASSERT_TRUE(signed_in) << s.failure;
    for (const auto& row : rows) {
        if (row.view == "login") continue;
        SCOPED_TRACE(row.name);
        compose_and_send(s, row);
    }
}

}  // namespace
}  // namespace tulv::testing
