// The first-run window in the real program, as a new player meets it: a new
// address signs in through the login window (pet_program.h) on a desktop of
// its own (pet_desktop.h), and the pointer answers the questions inside the
// cloud, chooses the first character, names and shapes her, hears her
// introduction and finishes. The window is cut to the cloud: beside it the
// desktop shows. Pictures of the screen are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/dev_service_characters.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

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

TEST(OnboardingReal, ANewPlayerAnswersInTheCloudAndFinishesWithHerCharacter) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
    auto made = PetProgram::create("first.run@example.com");
    ASSERT_TRUE(made) << made.error();
    auto& program = **made;
    auto started = program.start();
    ASSERT_TRUE(started) << started.error();

    std::optional<std::pair<unsigned long, Box>> window;
    ASSERT_TRUE(wait_until([&] { return (window = desktop.window(kOnboardingTitle)).has_value(); }, 60s))
        << program.events();
    const Box box = window->second;
    ASSERT_EQ(box.width, 1080) << "the window is scaled; the spots assume its full size";
    ASSERT_TRUE(entered(program, "name")) << program.events();
    // The cloud shows once its clip has come and the window is cut to it
    // (a busy machine takes seconds; before its first paint the window is
    // opaque), then fades in.
    const int middle_x = box.x + box.width / 2;
    const int middle_y = box.y + box.height / 2;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto seen = desktop.grab(box);
            return !shows_root(seen.at(middle_x, middle_y)) && shows_root(seen.at(box.x + 4, box.y + 4));
        },
        20s))
        << program.events();
    std::this_thread::sleep_for(800ms);

    // The cloud is drawn in the middle; outside it the desktop shows.
    const auto picture = desktop.grab(box);
    if (const char* dir = std::getenv("TULV_SHOTS_DIR"))
        picture.save(std::filesystem::path(dir) / "onboarding-questions.ppm");
    EXPECT_TRUE(shows_root(picture.at(box.x + 4, box.y + 4)));
    EXPECT_TRUE(shows_root(picture.at(box.x + box.width - 4, box.y + box.height - 4)));
    EXPECT_FALSE(shows_root(picture.at(middle_x, middle_y)));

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
    std::this_thread::sleep_for(1500ms);
    click(box, kFirstCard);
    std::this_thread::sleep_for(800ms);
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "name_her"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "talk_style"));
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "bond"));
    click(box, kFriendCard);
    std::this_thread::sleep_for(300ms);
    click(box, kSheetPrimary);
    ASSERT_TRUE(entered(program, "intro"));
    // Every line of the introduction, then the finish.
    for (int i = 0; i < 8 && program.onboarding().profile().is_null(); ++i) {
        std::this_thread::sleep_for(2500ms);
        click(box, kSheetPrimary);
    }
    ASSERT_TRUE(wait_until([&] { return !program.onboarding().profile().is_null(); }, 20s)) << program.events();
    EXPECT_TRUE(wait_until([&] { return !desktop.window(kOnboardingTitle).has_value(); }, 30s))
        << "the window stayed after the finish; " << program.events();
    // The first card is Rain: her name (offered, kept) and her persona are held.
    EXPECT_TRUE(program.onboarding().name(kDevRain).has_value());
    const auto persona = program.onboarding().persona(kDevRain);
    ASSERT_TRUE(persona.has_value());
    EXPECT_NE(persona->dump().find("\"friend\""), std::string::npos) << persona->dump();
}

}  // namespace
}  // namespace tulv::testing
