// Typing Chinese through an input method in the real program, as most
// players do: IBus with its Pinyin engine (ibus-libpinyin) on the test's
// private desktop (pet_desktop.h), the program signed in through the login
// window (pet_program.h) and using IBus through GTK's input method module.
// The keys come from xdotool into the focused window; what the page shows
// (the composition's text, its events) is read through WebKit's inspector
// (page_inspector.h), and what was sent from the service's turns.
//
// The cases run in order on one program: the chat window's message box,
// then her reply box on the pet window.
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "shell/private_display.h"
#include "support/dev_service_conversation.h"
#include "support/page_inspector.h"
#include "support/pet_stage.h"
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

struct ImeStage : PetStage {
    std::optional<PageInspector> inspector;
    InputMethod ime;
};

// Made at the first case; the program ends when the cases are over, the
// daemon after it at the process's exit.
ImeStage& ime_stage() {
    static ImeStage s;
    static const bool started = [] {
        return s.start([] {
            if (auto failure = inspect_without_sound(s.inspector); !failure.empty()) return failure;
            if (auto failure = s.ime.start(); !failure.empty()) return failure;
            // GTK's IBus module, on the test's daemon.
            ::setenv("GTK_IM_MODULE", "ibus", 1);
            ::setenv("IBUS_ADDRESS", s.ime.address().c_str(), 1);
            return std::string();
        });
    }();
    (void)started;
    return s;
}

json in_page(std::string_view view, std::string_view expression) {
    auto value = ime_stage().inspector->evaluate(view, expression, 10s);
    return value ? *value : json{{"inspector failed", value.error()}};
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A text box of a page, as the player types into it.
struct TextBox {
    std::string view;      // the page ("chat")
    std::string selector;  // the box in it
    std::string window;    // the X window that shows the page

    json value() const { return in_page(view, "document.querySelector('" + selector + "')?.value ?? null"); }
    // The composition events the box saw since `watch`, as "start:" and "end:<text>".
    json compositions() const { return in_page(view, "window.__compositions ?? null"); }
    bool watch() const {
        return in_page(view, "(() => { const box = document.querySelector('" + selector +
                                 "'); window.__compositions = [];"
                                 "  for (const kind of ['start', 'end']) box.addEventListener('composition' + kind,"
                                 "    (e) => window.__compositions.push(kind + ':' + (kind === 'end' ? e.data : '')));"
                                 "  return document.activeElement === box; })()") == true;
    }
    bool saw(const std::vector<std::string>& events) const { return compositions() == json(events); }
};

std::vector<std::string> said_lines() { return ime_stage().program->conversation().said_lines(); }

// The composition runs, commits on Space, composes again and is confirmed by
// Enter, which sends nothing; the next Enter sends the box's text once.
void compose_and_send(const TextBox& box) {
    const std::size_t before = said_lines().size();
    ASSERT_TRUE(box.watch()) << "the box does not hold the focus";
    ASSERT_TRUE(run("xdotool windowfocus --sync " + box.window));
    ASSERT_TRUE(run("xdotool type --delay 40 " + std::string(kPinyin)));
    // The engine's conversion shows in the box while the composition runs.
    EXPECT_TRUE(wait_until([&] { return box.value() == kConverted && box.saw({"start:"}); }, 30s))
        << "no composition of " << kConverted << ": " << box.value() << " " << box.compositions();
    ASSERT_TRUE(run("xdotool key space"));
    ASSERT_TRUE(wait_until([&] { return box.saw({"start:", "end:" + std::string(kConverted)}); }, 30s))
        << "Space committed nothing: " << box.compositions();

    ASSERT_TRUE(run("xdotool type --delay 40 " + std::string(kPinyin)));
    ASSERT_TRUE(wait_until([&] { return box.value() == std::string(kConverted) + std::string(kConverted); }, 30s))
        << "no second composition: " << box.value();
    ASSERT_TRUE(run("xdotool key Return"));
    const std::vector<std::string> confirmed = {"start:", "end:" + std::string(kConverted), "start:",
                                                "end:" + std::string(kPinyin)};
    ASSERT_TRUE(wait_until([&] { return box.saw(confirmed); }, 30s)) << "Enter confirmed nothing: " << box.compositions();
    EXPECT_EQ(box.value(), kSent) << "the confirming Enter changed the box";

    ASSERT_TRUE(run("xdotool key Return"));
    ASSERT_TRUE(wait_until([&] { return said_lines().size() > before; }, 30s))
        << "the second Enter sent nothing; events: " << ime_stage().program->events();
    // A line the confirming Enter had sent would have come first.
    const auto said = said_lines();
    EXPECT_EQ(std::vector<std::string>(said.begin() + static_cast<long>(before), said.end()), std::vector<std::string>{kSent});
    EXPECT_TRUE(wait_until([&] { return box.value() == ""; }, 30s)) << "the sent line stayed: " << box.value();
}

TEST(InputMethodReal, TheChatBoxSendsOnlyOnTheEnterAfterTheComposition) {
    auto& s = ime_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    s.shown_pet();
    ASSERT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the login window stayed";
    ASSERT_TRUE(run("xdotool key ctrl+shift+Return"));
    // The login window bears the same title: the chat is the one of its size,
    // taken from the lookup that found it.
    std::optional<std::pair<unsigned long, pet_desktop::Box>> window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = s.desktop.window(kChatTitle);
            return window && window->second.width == kChatWidth && window->second.height == kChatHeight;
        },
        90s))
        << "no chat window; events: " << s.program->events();
    const std::string pinyin = s.ime.use_pinyin();
    ASSERT_TRUE(pinyin.empty()) << pinyin;
    const TextBox box{"chat", ".chat-input", std::to_string(window->first)};
    ASSERT_TRUE(wait_until(
        [&] {
            return in_page("chat", "(() => { const box = document.querySelector('.chat-input');"
                                   "  return !!box && !box.disabled && document.activeElement === box; })()") == true;
        },
        30s))
        << "the message box never took the focus; events: " << s.program->events();
    compose_and_send(box);
}


// Her reply box shows under her line while the pointer is over her and the
// chat window is closed; a click into it gives the pet window the keyboard.
TEST(InputMethodReal, HerReplyBoxSendsOnlyOnTheEnterAfterTheComposition) {
    auto& s = ime_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.window_box(kChatTitle).has_value()) << "the chat window did not open";
    ASSERT_TRUE(run("xdotool key ctrl+shift+Return"));
    ASSERT_TRUE(wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s)) << "the chat window stayed";
    const auto pet = s.desktop.window(app::config::kPetWindowTitle);
    ASSERT_TRUE(pet.has_value());
    // Over her: the right part of her window (300 × 450 at scale 1), its middle.
    const auto& box = pet->second;
    const int her_x = box.x + box.width - 150, her_y = box.y + box.height - 225;
    ASSERT_TRUE(run("xdotool mousemove " + std::to_string(her_x) + " " + std::to_string(her_y)));

    // A line of the player's gets her answer on the pet window.
    const auto asked = ime_stage().inspector->evaluate("pet", invoke_script("send_message", {{"text", "在吗"}}), 10s);
    ASSERT_TRUE(asked.has_value()) << asked.error();
    const std::string form = "document.querySelector('.pet-reply-form')";
    ASSERT_TRUE(wait_until([&] { return in_page("pet", "!" + form + ".hidden") == true; }, 60s))
        << "her reply box never showed; her bubble: "
        << in_page("pet", "[document.querySelector('.pet-say').className,"
                          " document.querySelector('.pet-messages')?.textContent ?? null]")
        << "; routed: " << json(s.program->logged("conversation", "reply_routed")).dump()
        << "; events: " << s.program->events();
    const json at = in_page("pet", "(() => { const r = document.querySelector('.pet-reply-input').getBoundingClientRect();"
                                   "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    ASSERT_TRUE(at.is_array()) << at.dump();
    ASSERT_TRUE(run("xdotool mousemove " + std::to_string(box.x + at[0].get<int>()) + " " +
                    std::to_string(box.y + at[1].get<int>()) + " click 1"));
    ASSERT_TRUE(wait_until(
        [&] { return in_page("pet", "document.activeElement === document.querySelector('.pet-reply-input')") == true; },
        30s))
        << "her reply box never took the focus; events: " << s.program->events();
    compose_and_send({"pet", ".pet-reply-input", std::to_string(pet->first)});
}

}  // namespace
}  // namespace tulv::testing
