// Voice input in the real program, as the player uses it: the development
// character on a desktop of her own (pet_desktop.h), signed in through the
// login window (pet_program.h), a microphone of the test's own
// (pipe_microphone.h) and the stand-in voice engine that the development
// service publishes. Clicks come from xdotool; what the page shows is read
// through WebKit's inspector (page_inspector.h). The cases run in order on
// one program: before the player's consent the chat's page may not record
// and the voice toggle brings the chat's microphone sheet; allowing it
// records a spoken sentence, which the recorder ends on the silence after it
// and which reaches the service as the player's line; after a restart the
// page may record at once, without the sheet; after another, her own
// microphone on the desktop opens the chat listening. Pictures of the
// screen are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "support/dev_service_components.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/pipe_microphone.h"
#include "support/player_click.h"
#include "voice/voice_audio.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

constexpr std::string_view kSentence[] = {"what", "is", "the", "weather", "like", "today"};

struct VoiceStage : PetStage {
    std::optional<PageInspector> inspector;
    std::unique_ptr<PipeMicrophone> microphone;
    std::optional<Box> chat;
};

// Made at the first case, ended at the process's exit.
VoiceStage& voice_stage() {
    static VoiceStage s;
    static const bool started = [] {
        return s.start([] {
            auto microphone = PipeMicrophone::start();
            if (!microphone) return microphone.error();
            s.microphone = std::move(*microphone);
            ::setenv("PULSE_SERVER", s.microphone->server().c_str(), 1);
            publish_dev_voice(*add_component_endpoints(s.program->service()));
            // The sentence's words begin a second after the page says it
            // records; four seconds of silence leave room for a busy machine.
            s.program->characters().set_voice({{"maxSeconds", 20}, {"silenceSeconds", 4}});
            // The toggle is clicked as the chat opens: her lean-in, which
            // would move the chat aside between the pointer's hover and its
            // press, is not offered.
            s.program->characters().one_pose_only();
            return inspect_pages(s.inspector);
        });
    }();
    (void)started;
    return s;
}

// The page's value of `expression`, or what went wrong (which equals no
// value looked for).
json in_voice_chat(const std::string& expression) {
    return voice_stage().inspector->value_or_failure("chat", expression);
}

// The chat's voice input: "idle", "starting", "recording", …
json voice_state() { return in_voice_chat(page_element(".chat-voice-bar") + "?.dataset.state ?? null"); }
bool sheet_open() { return in_voice_chat(page_element("dialog.chat-permission") + "?.open === true") == true; }

// What the page's own microphone request comes to: "allowed", or the name
// of the refusal.
json ask_for_microphone() {
    return in_voice_chat(
        "navigator.mediaDevices.getUserMedia({ audio: true }).then("
        "  (stream) => { stream.getTracks().forEach((track) => track.stop()); return 'allowed'; },"
        "  (error) => error.name)");
}

// Opens the chat with its shortcut, once her first frame is drawn.
::testing::AssertionResult open_chat() {
    auto& s = voice_stage();
    if (s.shown_pet().area() == 0) return ::testing::AssertionFailure() << "she is not shown";
    // The login window carries the same title until it goes.
    if (!wait_until([&] { return !s.window_box(kChatTitle).has_value(); }, 30s))
        return ::testing::AssertionFailure() << "the login window stayed";
    if (!run_command("xdotool key ctrl+shift+Return")) return ::testing::AssertionFailure() << "xdotool failed";
    if (!wait_until([&] { return (s.chat = s.chat_on_screen()).has_value(); }, 90s))
        return ::testing::AssertionFailure() << "no chat window; events: " << s.program->events();
    // The toggle waits for her character.
    if (!wait_until([] { return in_voice_chat(page_element(".chat-voice-toggle") + "?.disabled === false") == true; }, 30s))
        return ::testing::AssertionFailure() << "the voice toggle stayed off";
    return ::testing::AssertionSuccess();
}

// Where the middle of the chat's element stands on the screen now.
std::optional<std::pair<int, int>> element_on_screen(std::string_view selector) {
    auto& s = voice_stage();
    s.chat = s.chat_on_screen();
    if (!s.chat) return std::nullopt;
    const json at = in_voice_chat("(() => { const r = " + page_element(selector) +
                            "?.getBoundingClientRect(); if (!r) return null;"
                            "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    if (!at.is_array()) return std::nullopt;
    return std::pair{s.chat->x + at[0].get<int>(), s.chat->y + at[1].get<int>()};
}

// A click of the player's on the chat's element: the pointer goes there
// first, and the button is pressed once the page sees it hover (the window
// takes the pointer only over what it draws). Should the chat stand
// elsewhere by then, the pointer follows the element to where it now
// stands, as a player's hand would, and moves only when the element has.
::testing::AssertionResult click_in_chat(std::string_view selector) {
    std::optional<std::pair<int, int>> aimed;
    bool moved = true;
    const auto hovered = [&] {
        const auto target = element_on_screen(selector);
        if (!target) return false;
        if (target != aimed) {
            moved = run_command("xdotool mousemove " + std::to_string(target->first) + " " + std::to_string(target->second));
            aimed = target;
            if (!moved) return true;
        }
        return in_voice_chat(page_element(selector) + ".matches(':hover')") == true;
    };
    if (!wait_until(hovered, 10s))
        return ::testing::AssertionFailure() << "the page never saw the pointer over " << selector
                                             << (aimed ? "" : " (no such element in a chat on the screen)");
    if (!moved) return ::testing::AssertionFailure() << "xdotool failed";
    if (!run_command("xdotool click 1")) return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
}

// The data of the chat's log lines of `event` since the program's start.
std::vector<json> voice_lines(std::string_view event) {
    std::vector<json> out;
    for (const auto& line : voice_stage().program->logged("conversation", event))
        out.push_back(line.value("data", json::object()));
    return out;
}


// How many words of the spoken sentence the line holds.
int words_of_the_sentence(const std::string& line) {
    std::set<std::string> words;
    std::string word;
    for (const char c : line + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.insert(std::exchange(word, {}));
        }
    }
    return static_cast<int>(std::ranges::count_if(kSentence, [&](std::string_view w) { return words.contains(std::string(w)); }));
}

TEST(VoiceReal, BeforeConsentThePageMayNotRecordAndTheToggleBringsTheSheet) {
    auto& s = voice_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(open_chat());
    // No consent is kept yet: the shell refuses the page's own request.
    EXPECT_EQ(ask_for_microphone(), "NotAllowedError");

    ASSERT_TRUE(click_in_chat(".chat-voice-toggle"));
    // The page takes the click at once: its voice bar leaves "idle" before
    // it asks the core anything. A click that went elsewhere shows here,
    // apart from a core that answers late.
    ASSERT_TRUE(wait_until([] { return voice_state() == "starting"; }, 10s))
        << "the toggle did not take the click; state " << voice_state().dump();
    // The first voice input installs the engine and checks its files.
    ASSERT_TRUE(wait_until(sheet_open, 120s))
        << "no microphone sheet; state " << voice_state().dump() << "; events: " << s.program->events();
    const auto asked = voice_lines("voice_microphone_permission");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (json{{"grant", false}, {"allowed", false}, {"error", nullptr}}));

    // The sheet is on the screen, not only in the page: its box is drawn in
    // its own colours over the desktop's green, which shows through the
    // window's transparent parts (dimmed by the sheet's backdrop).
    const Box chat = *s.chat;
    const json sheet = in_voice_chat("(() => { const r = " + page_element("dialog.chat-permission") +
                               ".getBoundingClientRect();"
                               "  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]; })()");
    ASSERT_TRUE(sheet.is_array()) << sheet.dump();
    const Box box{chat.x + sheet[0].get<int>(), chat.y + sheet[1].get<int>(), sheet[2].get<int>(), sheet[3].get<int>()};
    ASSERT_GT(box.area(), 100 * 60);
    const auto drawn = [&] {
        const auto picture = s.desktop.grab(box);
        long shown = 0;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x) {
                const Rgb p = picture.at(x, y);
                shown += p.g > p.r + 30 && p.g > p.b + 30 ? 0 : 1;
            }
        return shown * 10 >= box.area() * 9;
    };
    EXPECT_TRUE(wait_until(drawn, 10s)) << "the sheet is not drawn";
    keep_shot(s.desktop.grab(chat), "voice-microphone-sheet");
    EXPECT_EQ(voice_state(), "starting");
}

TEST(VoiceReal, AllowedTheSpokenSentenceIsRecordedEndedBySilenceAndSent) {
    auto& s = voice_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(sheet_open()) << "the sheet did not open";
    ASSERT_TRUE(click_in_chat(".chat-permission-allow"));
    ASSERT_TRUE(wait_until([] { return voice_state() == "recording"; }, 60s))
        << "state " << voice_state().dump() << "; events: " << s.program->events();
    s.microphone->say(voice_pcm("weather.wav"));

    std::vector<std::string> said;
    ASSERT_TRUE(wait_until([&] { return !(said = s.program->conversation().said_lines()).empty(); }, 90s))
        << "no line reached the service; state " << voice_state().dump() << "; failures: "
        << json(voice_lines("voice_input_failed")).dump()
        << "; slow detections: " << json(voice_lines("voice_detection_slow")).dump() << "; events: " << s.program->events();
    ASSERT_EQ(said.size(), 1u);
    // Heard straight from the file the engine gets five of the six words;
    // through the web view's capture on a machine loaded six times over
    // some sound is lost ("what is that when they're like jerry"). A
    // recording at the wrong rate, reversed or silent gives one at most.
    // What the page recorded and the engine's timing say whether sound was
    // lost on the way (a short capture) or misheard (a whole one).
    EXPECT_GE(words_of_the_sentence(said[0]), 3)
        << said[0] << "; capture: " << json(voice_lines("voice_capture_finished")).dump()
        << "; slow detections: " << json(voice_lines("voice_detection_slow")).dump() << "; events: " << s.program->events();
    // The recorder ended it, on the silence after the words.
    EXPECT_TRUE(s.microphone->said());
    const auto finished = voice_lines("voice_capture_finished");
    ASSERT_EQ(finished.size(), 1u);
    // A page's line carries what it said as `detail`.
    EXPECT_EQ(finished[0].value("detail", json::object()).value("reason", ""), "silence") << finished[0].dump();
    EXPECT_TRUE(wait_until([] { return voice_state() == "idle"; }, 10s));
    // The page's own request passes now too.
    EXPECT_EQ(ask_for_microphone(), "allowed");

    // The consent is kept for the next start, readable by the player alone.
    const auto record = s.program->data_root() / "work/app/web-permissions.json";
    struct stat st {};
    ASSERT_EQ(::stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(json::parse(read_text(record), nullptr, false),
              json::array({{{"kind", "microphone"}, {"origin", shell::config::kAppOrigin}, {"state", "allow"}}}));
}

// The program stopped in order and started again on its folders.
::testing::AssertionResult restart_program() {
    auto& s = voice_stage();
    if (const int status = s.program->stop(); status != 0)
        return ::testing::AssertionFailure() << "the program stopped with " << status;
    if (const auto started = s.program->start(); !started) return ::testing::AssertionFailure() << started.error();
    return ::testing::AssertionSuccess();
}

TEST(VoiceReal, AfterARestartThePageMayRecordWithoutTheSheet) {
    auto& s = voice_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(restart_program());
    ASSERT_TRUE(open_chat());
    EXPECT_EQ(ask_for_microphone(), "allowed");

    ASSERT_TRUE(click_in_chat(".chat-voice-toggle"));
    ASSERT_TRUE(wait_until([] { return voice_state() == "recording"; }, 60s))
        << "state " << voice_state().dump() << "; events: " << s.program->events();
    EXPECT_FALSE(sheet_open());
    const auto asked = voice_lines("voice_microphone_permission");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (json{{"grant", false}, {"allowed", true}, {"error", nullptr}}));
    ASSERT_TRUE(click_in_chat(".chat-voice-cancel"));
    EXPECT_TRUE(wait_until([] { return voice_state() == "idle"; }, 10s));
}

// Her microphone on the desktop is the first thing pressed after a start:
// the chat window is made for it, and its page, which takes the voice
// intent before its first snapshot names her, listens on that one press.
TEST(VoiceReal, HerMicrophoneOpensTheChatListeningOnItsFirstPress) {
    auto& s = voice_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(restart_program());
    const Box pet = s.shown_pet();
    const auto in_pet = [](const std::string& expression) {
        return voice_stage().inspector->value_or_failure("pet", expression);
    };
    ASSERT_TRUE(wait_until([&] { return in_pet(page_element(".pet-voice-toggle") + "?.disabled === false") == true; }, 60s))
        << "her microphone stayed off";
    // Her buttons show while the pointer is on her.
    ASSERT_TRUE(run_command("xdotool mousemove " + std::to_string(pet.x + pet.width - 150) + " " +
                            std::to_string(pet.y + pet.height - 200)));
    ASSERT_TRUE(wait_until([&] { return in_pet(page_element(".pet-stage") + "?.classList.contains('is-pointer-in')") == true; }, 20s))
        << "the pet never caught the pointer";
    ASSERT_TRUE(click_as_player(in_pet, pet.x, pet.y, ".pet-voice-toggle", 10s));
    ASSERT_TRUE(wait_until([] { return voice_state() == "recording"; }, 60s))
        << "state " << voice_state().dump() << "; events: " << s.program->events();
    EXPECT_FALSE(sheet_open());
    ASSERT_TRUE(click_in_chat(".chat-voice-cancel"));
    EXPECT_TRUE(wait_until([] { return voice_state() == "idle"; }, 10s));
}

}  // namespace
}  // namespace tulv::testing
