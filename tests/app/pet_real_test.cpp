// The pet view in the real program, as the player sees it: the development
// character on a desktop of her own (pet_desktop.h: Xvfb, a root of one
// colour, `xcompmgr -n`), signed in once through the login window and
// started again from the saved session (pet_program.h). One program start
// serves the picture, the hit shape, the double click and the poster's save;
// a second start shows the poster. The media server names the app origin in
// its answers, or the frame uploads and read-backs would fail on a tainted
// canvas: her drawn frame and her hit shape show they work. The suite's cases run in order on that
// one stage. Pictures of the screen are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "support/dev_service_characters.h"
#include "support/pet_program.h"
#include "support/pet_desktop.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

constexpr std::string_view kDoubleClickClip = "0193c0de0b0170008000000000000105";

// Made at the first case, ended at the process's exit.
PetStage& pet_stage() {
    static PetStage s;
    static const bool started = s.start();
    (void)started;
    return s;
}

Box shown_pet() { return pet_stage().shown_pet(); }

// Pixels of the picture outside `except` where the desktop does not show.
long drawn_outside(const Picture& picture, const Box& except) {
    long count = 0;
    for (int y = picture.box.y; y < picture.box.y + picture.box.height; ++y)
        for (int x = picture.box.x; x < picture.box.x + picture.box.width; ++x)
            if (!except.contains(x, y) && !shows_root(picture.at(x, y))) ++count;
    return count;
}

// The poster file's time of change.
std::chrono::system_clock::time_point changed_at(const std::filesystem::path& file) {
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) return {};
    return std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                 std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

// The page's clock at a client log line (milliseconds since the epoch).
std::chrono::system_clock::time_point page_time(const json& line) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(page_detail(line).value("clientTimestampMs", std::int64_t{0})));
}

TEST(PetReal, SheIsDrawnInHerOutlineOnTheWindowsBottomWithTheDesktopBeside) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box window = shown_pet();
    ASSERT_GT(window.area(), 0);
    // The poster is hidden once her clip advances; the screen shows the
    // page's frames a moment after it draws them.
    ASSERT_TRUE(s.program->wait_logged("player", "playback_advancing", 30s)) << s.program->events();
    Picture picture;
    wait_until(
        [&] {
            picture = s.desktop.grab(window);
            return picture.drawn_bounds().has_value();
        },
        10s);
    keep_shot(picture, "pet-window");
    const auto her = picture.drawn_bounds();
    ASSERT_TRUE(her.has_value()) << "nothing of her is on screen";
    // Her outline, not the window: the desktop shows beside her on every
    // side but the bottom, where she stands on the window's edge.
    EXPECT_LT(her->area() * 4, window.area()) << her->x << "," << her->y << " " << her->width << "x" << her->height;
    EXPECT_GT(her->x, window.x);
    EXPECT_LT(her->x + her->width, window.x + window.width);
    EXPECT_GT(her->y, window.y);
    // The matte's lowest rows blend in over a few pixels.
    EXPECT_LE(window.y + window.height - (her->y + her->height), 4) << "rows under her feet, or she floats";
    // No opaque rows under her feet: the window's last row is the root
    // colour beside her.
    EXPECT_TRUE(shows_root(picture.at(window.x + 2, window.y + window.height - 1)));
    EXPECT_TRUE(shows_root(picture.at(window.x + window.width - 3, window.y + window.height - 1)));
    // Her colours inside her outline (its edge blends with the desktop).
    const auto [hers, inner] = her_colours_inside(picture, *her);
    EXPECT_GT(hers * 100, inner * 98) << hers << " of " << inner << " pixels in her colours";
    // The frame uploads and read-backs worked: a tainted canvas fails them.
    for (const auto& line : s.program->logged("player"))
        EXPECT_NE(line.value("level", ""), "error") << line.dump();
}

TEST(PetReal, TheShapeSheReportsCoversHerNotTheWindow) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box window = shown_pet();
    const auto pet = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(pet);
    const auto her = s.desktop.grab(window).drawn_bounds();
    ASSERT_TRUE(her);
    // Over her the window catches the pointer with the shape the page sent
    // through `pet_hit_shape`; beside her it lets everything through.
    const int cx = her->x + her->width / 2, cy = her->y + her->height / 2;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)).c_str()), 0);
    // Until the window knows her shape (at its start, or while it learns
    // its place again after a move) it catches over all of itself: wait for
    // the shape the page sent.
    std::vector<Box> shape;
    const auto whole = [&](const std::vector<Box>& boxes) {
        return boxes.size() == 1 && boxes[0].area() == window.area();
    };
    ASSERT_TRUE(wait_until(
        [&] {
            shape = s.desktop.input_shape(pet->first);
            return !shape.empty() && !whole(shape);
        },
        10s))
        << "the window never caught the pointer with her shape over her";
    long area = 0;
    bool covers_her_middle = false, covers_corner = false;
    for (const auto& r : shape) {
        area += r.area();
        covers_her_middle |= r.contains(cx - window.x, cy - window.y);
        covers_corner |= r.contains(5, 5);
    }
    EXPECT_TRUE(covers_her_middle);
    EXPECT_FALSE(covers_corner);
    EXPECT_LT(area * 2, window.area()) << "the shape is " << area << " of " << window.area() << " pixels";
    // Grown by one cell of the read-back at most: about her own size.
    EXPECT_GT(area * 2, her->area());
    ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
    EXPECT_TRUE(wait_until([&] { return s.desktop.input_shape(pet->first).empty(); }, 10s))
        << "the window kept catching the pointer away from her";
}

TEST(PetReal, ADoubleClickDrawsItsEffectAndStartsHerReaction) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box window = shown_pet();
    const auto before = s.desktop.grab(window);
    const auto her = before.drawn_bounds();
    ASSERT_TRUE(her);
    const Box around_her = clip_zone(window);
    ASSERT_EQ(drawn_outside(before, around_her), 0);
    const int cx = her->x + her->width / 2, cy = her->y + her->height / 2;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)).c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return !s.desktop.input_shape(pet_stage().desktop.window(shell::config::kPetWindowTitle)->first).empty(); }, 10s));
    ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 90 1"), 0);
    long effect = 0;
    Picture busiest;
    // The effect starts when her action's clip shows, which on a busy
    // machine takes seconds to load (the page waits up to 8 s for it), and
    // lasts as long as the clip.
    wait_until(
        [&] {
            auto now = s.desktop.grab(window);
            if (const long drawn = drawn_outside(now, around_her); drawn > effect) {
                effect = drawn;
                busiest = std::move(now);
            }
            return effect > 200;
        },
        12s);
    keep_shot(busiest, "pet-double-click");
    EXPECT_GT(effect, 200) << "no effect was drawn around her; events: " << s.program->events();
    ASSERT_TRUE(s.program->wait_logged("player", "reaction_played", 5s)) << s.program->events();

    // The core made the reaction her action: the page asks for its clip.
    auto asked_for_action = [&] {
        for (const auto& line : s.program->logged("player", "source_requested"))
            if (line["requestId"] == kDoubleClickClip) return true;
        return false;
    };
    EXPECT_TRUE(wait_until(asked_for_action, 10s)) << s.program->events();
    ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
}

// Whether the page asked for an idle again after the action's clip ended:
// it reported the end (`ambient_finished`) and the core went back to an idle.
bool idle_asked_after_action(const PetProgram& program) {
    bool action_ended = false;
    for (const auto& line : program.logged("player")) {
        const auto event = line.value("event", "");
        const auto id = line["requestId"].is_string() ? line["requestId"].get<std::string>() : "";
        if (event == "playback_ended" && id == kDoubleClickClip) action_ended = true;
        if (action_ended && event == "source_requested" && id != kDoubleClickClip) return true;
    }
    return false;
}

// Both need clips that play through and loop in WebKitGTK: the page plays
// them from memory, since over HTTP the player stalls once a clip seeks back
// to its start.
TEST(PetReal, HerActionEndsBackInTheIdle) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    // After the double click of the case before.
    EXPECT_TRUE(wait_until([&] { return idle_asked_after_action(*s.program); }, 20s)) << s.program->events();
}

TEST(PetReal, HerIdleKeepsPlayingPastItsFirstLoop) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    shown_pet();
    // Two reports of 5 s each from now: her idle of 2 s loops several times
    // meanwhile, and draws in each.
    const auto before = s.program->logged("player", "playback_quality").size();
    ASSERT_TRUE(wait_until([&] { return s.program->logged("player", "playback_quality").size() >= before + 2; }, 20s));
    const auto quality = s.program->logged("player", "playback_quality");
    for (auto i = before; i < quality.size(); ++i)
        EXPECT_GT(page_detail(quality[i]).value("drawnFrames", 0), 0) << quality[i].dump() << "\n" << s.program->events();
    // No clip waited for data at any loop or replay since the start.
    for (const auto* event : {"media_waiting", "media_stalled", "playback_not_advancing"})
        EXPECT_TRUE(s.program->logged("player", event).empty()) << event << ": " << s.program->events();
}

TEST(PetReal, HerPosterIsSavedAfterHerClipPlayedAndShowsFirstAtTheNextStart) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    shown_pet();
    const auto poster = s.program->data_root() / "work/cache/posters" / std::string(kDevRain);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(poster); }, 20s))
        << "no poster was saved; events: " << s.program->events() << "\nrefused: " << json(s.program->logged("player", "poster_not_saved")).dump();
    const auto advancing = s.program->logged("player", "playback_advancing");
    ASSERT_FALSE(advancing.empty());
    EXPECT_GE(changed_at(poster) - page_time(advancing.front()), 800ms);

    ASSERT_EQ(s.program->stop(), 0);
    const auto started = s.program->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(s.program->wait_logged("player", "playback_advancing", 90s)) << s.program->events();
    const auto shown = s.program->logged("player", "poster_shown");
    ASSERT_EQ(shown.size(), 1u) << "the poster did not show before her clip played; events: " << s.program->events();
    EXPECT_EQ(shown.front()["requestId"], kDevRain);
    const auto played = s.program->logged("player", "playback_advancing");
    EXPECT_LT(page_detail(shown.front()).value("clientSequence", 0), page_detail(played.front()).value("clientSequence", 0));
    EXPECT_EQ(s.program->stop(), 0);
}

// Sealed media whose bytes were changed on disk do not decode ("视频加载失败
// （错误 4）"): the pet reports her clip, the program drops its file and
// fetches it from the service once more, and she plays it.
TEST(PetReal, ADamagedSealedClipIsFetchedAgainOnceAndThenPlays) {
    auto& s = pet_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    // The case before stopped the program, unless it failed on the way:
    // every object it sealed is damaged.
    if (s.program->running()) s.program->stop();
    const auto objects = s.program->data_root() / "work/cache/sealed/objects";
    int damaged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(objects)) {
        auto bytes = read_text(entry.path());
        for (auto& byte : bytes) byte = static_cast<char>(~byte);
        write_file(entry.path(), bytes);
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
    s.program->service().clear_requests();

    const auto started = s.program->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(s.program->wait_logged("player", "damaged_media_refetch", 90s)) << s.program->events();
    const std::string clip = s.program->logged("player", "damaged_media_refetch").front()["requestId"];
    auto failed = s.program->logged("player", "load_failed");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.front()["requestId"], clip);
    auto played_after_refetch = [&] {
        for (const auto& line : s.program->logged("player", "playback_advancing"))
            if (line["requestId"] == clip) return true;
        return false;
    };
    EXPECT_TRUE(wait_until(played_after_refetch, 60s)) << s.program->events();
    // Fetched once more, not in a loop.
    EXPECT_EQ(s.program->service().count("GET", "/media/" + clip), 1u);
    EXPECT_TRUE(s.program->logged("player", "damaged_media_not_refetched").empty()) << s.program->events();
    EXPECT_EQ(s.program->stop(), 0);
}

}  // namespace
}  // namespace tulv::testing
