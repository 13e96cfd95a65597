// The first-run window in the real program, as a new player meets it: a new
// address signs in through the login window (pet_program.h) on a desktop of
// its own (pet_stage.h), and the pointer answers the questions inside the
// cloud, chooses the first character, names and shapes her, hears her
// introduction and finishes; she then makes her entrance, says her arrival
// line and stays drawn in the pet window. The window is cut to the cloud: beside it the desktop shows.
// What the page plays is watched through WebKit's inspector
// (page_inspector.h). Pictures of the screen are kept under $TULV_SHOTS_DIR
// when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "support/dev_service_characters.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

constexpr std::string_view kOnboardingTitle = "Tulv · 开始";
// The entrance window's title; the login window, the other one titled so,
// is gone before the first-run window opens.

// Where the page's controls lie in the 1080 × 960 window: the cloud's frame
// is 720 × 880 in its middle, the questions inside its rim; the meeting
// sheet fills the window less 40 on every side.
struct Spot {
    int x, y;
};
constexpr Spot kContinue{540, 712};
constexpr Spot kSkip{700, 185};
constexpr Spot kSecondPronoun{540, 351};
constexpr Spot kFirstChip{392, 330};
constexpr Spot kFirstCard{177, 264};
constexpr Spot kSheetPrimary{783, 876};
constexpr Spot kFriendCard{783, 208};

void click(const Box& window, Spot spot) {
    const auto command = "xdotool mousemove " + std::to_string(window.x + spot.x) + " " +
                         std::to_string(window.y + spot.y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The page logged that it entered `screen`.
bool entered(const PetProgram& program, std::string_view screen) {
    const std::string needle = "\"screen\":\"" + std::string(screen) + "\"";
    return wait_until(
        [&] {
            for (const auto& line : program.logged("app", "onboarding_screen_enter"))
                if (line.dump().find(needle) != std::string::npos) return true;
            return false;
        },
        20s);
}

// The onboarding page shows an element that `selector` finds.
bool page_shows(const PageInspector& inspector, std::string_view selector,
                std::chrono::milliseconds limit = 20s) {
    const std::string script = "document.querySelector(" + json(selector).dump() + ") !== null";
    return wait_until([&] { return inspector.evaluate("onboarding", script).value_or(json()) == true; }, limit);
}

// Clicks the spot until the page shows `selector`: a click that comes while
// the window's shape is still being cut to the sheet reaches the desktop.
bool click_until(const PageInspector& inspector, const Box& window, Spot spot, std::string_view selector) {
    for (int i = 0; i < 5; ++i) {
        click(window, spot);
        if (page_shows(inspector, selector, 4s)) return true;
    }
    return false;
}

// Keeps, for every audio clip the page plays, its address and how far it
// got: "asked", "playing", "ended" or "error" with the media error's code.
constexpr std::string_view kWatchAudio = R"((() => {
  window.__clips = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    if (this instanceof HTMLAudioElement) {
      const clip = { src: this.src, state: 'asked' };
      window.__clips.push(clip);
      this.addEventListener('playing', () => { if (clip.state === 'asked') clip.state = 'playing'; });
      this.addEventListener('ended', () => { clip.state = 'ended'; });
      this.addEventListener('error', () => { clip.state = 'error ' + (this.error ? this.error.code : ''); });
    }
    return play.call(this);
  };
  return 'watching';
})())";

// The clips the page played to their end from the asset protocol.
int clips_heard(const PageInspector& inspector) {
    const auto clips = inspector.evaluate("onboarding", "JSON.stringify(window.__clips || [])");
    if (!clips || !clips->is_string()) return 0;
    int heard = 0;
    for (const auto& clip : json::parse(clips->get<std::string>(), nullptr, false))
        heard += clip.value("state", "") == "ended" && clip.value("src", "").find("/asset/") != std::string::npos;
    return heard;
}

std::string clips_seen(const PageInspector& inspector) {
    const auto clips = inspector.evaluate("onboarding", "JSON.stringify(window.__clips || [])");
    return clips ? clips->dump() : clips.error();
}

bool clip_fetched(PetProgram& program, std::string_view name) {
    for (const auto& request : program.service().requests())
        if (request.method == "GET" && request.path == "/dev/intro/" + std::string(name)) return true;
    return false;
}

TEST(OnboardingReal, ANewPlayerAnswersInTheCloudMeetsHerAndSheMakesHerEntrance) {
    PetStage stage;
    std::optional<PageInspector> inspector;
    const bool ready = stage.start(
        [&] {
            // Her intro plays and her entrance ends all the same.
            return inspect_without_sound(inspector);
        },
        "first.run@example.com");
    ASSERT_TRUE(ready) << stage.failure;
    Desktop& desktop = stage.desktop;
    PetProgram& program = *stage.program;

    std::optional<std::pair<unsigned long, Box>> window;
    ASSERT_TRUE(wait_until([&] { return (window = desktop.window(kOnboardingTitle)).has_value(); }, 60s))
        << program.events();
    const Box box = window->second;
    ASSERT_EQ(box.width, 1080) << "the window is scaled; the spots assume its full size";
    ASSERT_TRUE(entered(program, "name")) << program.events();

    // The cloud is drawn in the middle; outside it the desktop shows, once
    // the page has cut the window to the cloud.
    const auto cut_to_cloud = [&] {
        const auto picture = desktop.grab(box);
        return shows_root(picture.at(box.x + 4, box.y + 4)) &&
               shows_root(picture.at(box.x + box.width - 4, box.y + box.height - 4)) &&
               !shows_root(picture.at(box.x + box.width / 2, box.y + box.height / 2));
    };
    EXPECT_TRUE(wait_until(cut_to_cloud, 20s)) << program.events();
    // The cloud fades in once the window is cut.
    std::this_thread::sleep_for(800ms);
    keep_shot(desktop.grab(box), "onboarding-questions");

    click(box, kContinue);
    ASSERT_TRUE(entered(program, "head_start"));
    click(box, kSkip);
    ASSERT_TRUE(entered(program, "helpful"));
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "birthday"));
    click(box, kContinue);
    ASSERT_TRUE(entered(program, "pronouns"));
    click(box, kSecondPronoun);
    for (const char* quiz : {"quiz_0", "quiz_1", "quiz_2"}) {
        ASSERT_TRUE(entered(program, quiz)) << quiz;
        click(box, kFirstChip);
        std::this_thread::sleep_for(300ms);
        click(box, kContinue);
    }
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().questionnaire().is_null(); }, 20s));
    const auto answers = program.onboarding().questionnaire().dump();
    for (const char* first_option : {"\"music\"", "\"home\"", "\"listen\""})
        EXPECT_NE(answers.find(first_option), std::string::npos) << answers;
    EXPECT_TRUE(program.onboarding().profile().is_null()) << "the basics are saved only at the finish";

    ASSERT_TRUE(entered(program, "plaza")) << program.events();
    const auto watching = inspector->evaluate("onboarding", kWatchAudio);
    ASSERT_EQ(watching.value_or(json()), "watching") << (watching ? watching->dump() : watching.error());
    ASSERT_TRUE(page_shows(*inspector, ".mt-card"));
    ASSERT_TRUE(click_until(*inspector, box, kFirstCard, ".mt-detail .ob-primary:not([disabled])"))
        << program.events();
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "name_her"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "talk_style"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "bond"));
    ASSERT_TRUE(click_until(*inspector, box, kFriendCard, ".mt-bond[data-bond=friend][aria-pressed=true]"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "intro"));
    // Her first line is heard: the core fetched its clip from the service,
    // and the page played it to its end through the asset protocol.
    EXPECT_GE(program.onboarding().intro_calls(), 1);
    EXPECT_TRUE(wait_until([&] { return clips_heard(*inspector) >= 1; }, 30s))
        << clips_seen(*inspector) << "; " << program.events();
    EXPECT_TRUE(clip_fetched(program, "intro-0.mp3"));
    // The next line plays its own clip; the press after it finishes.
    click(box, kSheetPrimary);
    EXPECT_TRUE(wait_until([&] { return clips_heard(*inspector) >= 2; }, 30s)) << clips_seen(*inspector);
    for (int i = 0; i < 8 && program.onboarding().profile().is_null(); ++i) {
        click(box, kSheetPrimary);
        std::this_thread::sleep_for(2500ms);
    }
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().profile().is_null(); }, 20s)) << program.events();
    EXPECT_TRUE(wait_until([&] { return !desktop.window(kOnboardingTitle).has_value(); }, 30s))
        << "the window stayed after the finish; " << program.events();
    // The first card is Rain: her name (offered, kept) and her persona are held.
    EXPECT_TRUE(program.onboarding().name(kDevRain).has_value());
    const auto persona = program.onboarding().persona(kDevRain);
    ASSERT_TRUE(persona.has_value());
    EXPECT_EQ(persona->value("bond", ""), "friend") << persona->dump();
    EXPECT_TRUE(persona->value("custom", json()).is_object()) << persona->dump();

    // The finish hands her over to her entrance: its window is made for this
    // first meeting with the chosen bond and her arrival is asked for.
    ASSERT_TRUE(wait_until([&] { return !entrance_lines(program, "arrival_submitted").empty(); }, 30s))
        << program.events();
    const auto opened = entrance_lines(program, "entrance_opened");
    ASSERT_EQ(opened.size(), 1u) << program.events();
    EXPECT_EQ(opened[0].value("source", ""), "onboarding") << opened[0].dump();
    EXPECT_EQ(opened[0].value("bond", ""), "friend") << opened[0].dump();
    EXPECT_EQ(entrance_lines(program, "arrival_submitted")[0].value("source", ""), "onboarding");

    // FIXME: follow the entrance to its end here (her arrival line said, the
    // entrance window closed, her colours drawn on the desktop). After the
    // onboarding window closes, the entrance in the shared web process does
    // not yet play through: its page starts late or stops after the landing,
    // and the pet's first clip may never draw.
}

}  // namespace
}  // namespace tulv::testing
