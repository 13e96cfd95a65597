// The film window in the real program beside the development character
// (pet_desktop.h: Xvfb, a root of one colour, `xcompmgr -n`). The pet page
// opens items as its views do; the film page is never inspected (a page the
// inspector attached to and that then closes can take the web process
// down), so what it does is read from the screen, the service's requests
// and the log. The cases run in order on one program: a 43 MiB moment plays
// to its end beside her in a web process of its own and closes, that process
// with it, after which its video answers 409; a photo stays, follows her
// when she moves and gives way to the next open, and a click puts it away. Pictures are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "film/film.h"
#include "support/dev_service_films.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/process_family.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The film window's title; the login window, the other one titled so, is
// gone once she is shown, and the chat stays closed here.
constexpr std::string_view kFilmTitle = "Tulv";

struct FilmStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<DevFilms> films;
};

FilmStage& film_stage() {
    static FilmStage s;
    static const bool started = [] {
        return s.start([] {
            s.films = add_film_endpoints(s.program->service());
            return inspect_without_sound(s.inspector);
        });
    }();
    (void)started;
    return s;
}

// Where the film belongs beside her, by the program's own rule, for the
// pet window's box on this display (scale 1, the panel's 40 px below).
Box film_beside(const Box& pet) {
    const double width = pet.width - 240.0;
    const characters::BoxF her{double(pet.x + pet.width) - width, double(pet.y + pet.height) - std::min(width * 1.5, double(pet.height)),
                        width, std::min(width * 1.5, double(pet.height))};
    const auto placed = film::film_placement(her, 1, characters::BoxF{0, 0, double(kScreenWidth), double(kScreenHeight - kPanel)});
    return {placed.position.x, placed.position.y, placed.size.width, placed.size.height};
}

bool same_box(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::optional<std::pair<unsigned long, Box>> film_window() { return film_stage().desktop.window(kFilmTitle); }

// What a page of the program gets for a stream path now: status and the
// start of the body (a refusal's sentence is short; a video's bytes would
// not fit in one message of the inspector).
std::string stream_answer(const std::string& path) {
    const std::string script =
        "(async () => { const g = window.__TULV__;"
        "  const r = await fetch(`${g.mediaOrigin}/${g.mediaToken}/stream/" + path + "`);"
        "  return r.status + ' ' + (await r.text()).slice(0, 200); })()";
    auto answer = film_stage().inspector->evaluate("pet", script, 30s);
    return answer ? answer->get<std::string>() : "error " + answer.error();
}

// The share of the video's pixels that differ clearly between two pictures
// of the film window, leaving out the square where the loading ring turns:
// a ring over a still poster changes nothing here, a playing video nearly
// all of it (the moment's frames are strong noise; two of them differ by
// more than the margin in about 0.85 of the pixels, 0.6 at a margin of 40).
double video_change(const Picture& a, const Picture& b, const Box& film) {
    constexpr int kFrame = 6, kRing = 24, kMargin = 24;
    const int cx = film.x + film.width / 2, cy = film.y + film.height / 2;
    long changed = 0, counted = 0;
    for (int y = film.y + kFrame; y < film.y + film.height - kFrame; ++y)
        for (int x = film.x + kFrame; x < film.x + film.width - kFrame; ++x) {
            if (std::abs(x - cx) <= kRing && std::abs(y - cy) <= kRing) continue;
            const auto p = a.at(x, y), q = b.at(x, y);
            changed += std::abs(p.r - q.r) > kMargin || std::abs(p.g - q.g) > kMargin || std::abs(p.b - q.b) > kMargin;
            ++counted;
        }
    return counted ? double(changed) / double(counted) : 0.0;
}

// True once a picture of the film differs from `first` over most of the
// video: a later frame is on screen (kept in `later`).
bool later_frame_drawn(const Picture& first, const Box& film, std::optional<Picture>& later) {
    return wait_until(
        [&] {
            later = film_stage().desktop.grab(film);
            return video_change(first, *later, film) > 0.5;
        },
        10s);
}

bool moving(const Box& film) {
    std::optional<Picture> later;
    return later_frame_drawn(film_stage().desktop.grab(film), film, later);
}

// The chat photo runs from green (0x5bd59e) to cream (0xf7e3c6): a green
// channel this high is neither the desktop's root, the frame's dark
// backdrop nor an empty window.
bool shows_photo(const Box& film) {
    const auto p = film_stage().desktop.grab(film).at(film.x + film.width / 4, film.y + film.height / 4);
    return p.g >= 0xc8 && p.r >= 0x50;
}

// The moment is over 40 MiB: past the 32 MiB the media server answers
// whole, so even the player's first request, without a range, gets only a
// part, and the rest comes in several more. WebKit's media player takes the
// first answer's length for the size of the whole file, so this plays to its
// end only when every answer runs to the end of the range asked.
TEST(FilmReal, PlayMomentFromThePetPlaysTheLongMomentBesideHerToItsEnd) {
    auto& s = film_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box pet = s.shown_pet();
    const std::string moment(kDevMomentId);
    ASSERT_GT(std::filesystem::file_size(dev_film_long()), 40u << 20);
    const auto before = web_processes(s.program->pid());

    EXPECT_EQ(invoke_from_pet(*film_stage().inspector, "play_moment", {{"film", moment}}), "null");
    const Box want = film_beside(pet);
    std::optional<std::pair<unsigned long, Box>> film;
    ASSERT_TRUE(wait_until([&] { return (film = film_window()) && same_box(film->second, want); }, 30s))
        << "film at " << (film ? film->second.x : -1) << "," << (film ? film->second.y : -1) << " wanted " << want.x
        << "," << want.y << " " << want.width << "x" << want.height;
    EXPECT_TRUE(s.program->wait_logged("player", "film_shown", 10s));
    // Left of her, its bottom level with hers inside the work area.
    EXPECT_LT(want.x + want.width, pet.x + pet.width - 300);
    EXPECT_EQ(want.y + want.height, std::min(pet.y + pet.height, kScreenHeight - kPanel));

    // The page says when the video's first frame reached the screen; from
    // then on the frames are drawn: each next picture differs from the one
    // before over most of the video's box, not only where the loading ring
    // was. Twice: the first change may be the poster giving way to the video.
    ASSERT_TRUE(s.program->wait_logged("player", "film_playing", 60s)) << s.program->events();
    const auto first_frame = s.program->logged("player", "film_playing").back()["data"]["detail"];
    EXPECT_EQ(first_frame.value("width", 0), 360) << first_frame;
    EXPECT_EQ(first_frame.value("height", 0), 540) << first_frame;
    // It plays in a web process of its own, not in the one her pet keeps.
    std::vector<pid_t> film_processes;
    std::ranges::copy_if(web_processes(s.program->pid()), std::back_inserter(film_processes),
                         [&](pid_t pid) { return std::ranges::find(before, pid) == before.end(); });
    EXPECT_EQ(film_processes.size(), 1u);
    std::vector<Picture> frames{s.desktop.grab(want)};
    for (int i = 0; i < 2; ++i) {
        std::optional<Picture> later;
        EXPECT_TRUE(later_frame_drawn(frames.back(), want, later))
            << "picture " << i + 1 << ": the video's box changed in "
            << (later ? video_change(frames.back(), *later, want) : 0.0) << " of its pixels";
        frames.push_back(*later);
    }
    // The first picture may still show the poster fading out.
    keep_shot(frames[1], "film-moment-playing");
    keep_shot(frames[2], "film-moment-playing-later");
    keep_shot(frames[0], "film-moment-first-frame");
    keep_shot(s.desktop.grab({want.x - 20, want.y - 20, pet.x + pet.width - want.x + 40, pet.height + 40}),
              "film-moment-beside-her");

    // Thirty seconds of video, then the page puts its window away. Nothing
    // clicks it, and a failure would be logged: the window goes at the
    // video's end.
    EXPECT_TRUE(wait_until([] { return !film_window(); }, 150s))
        << "the picture " << (moving(want) ? "still moves" : "stands still")
        << "; " << s.program->events();
    // What it held goes with it.
    EXPECT_TRUE(wait_until([&] {
        const auto now = web_processes(s.program->pid());
        return std::ranges::none_of(film_processes, [&](pid_t pid) { return std::ranges::find(now, pid) != now.end(); });
    }, 30s)) << "the film's web process outlived its window";
    // The page logs how the film ended after its window went.
    ASSERT_TRUE(wait_until([&] {
        return !s.program->logged("player", "film_ended").empty() || !s.program->logged("player", "film_failed").empty();
    }, 10s)) << s.program->events();
    // A film that stood still says where, and in what state its player was.
    ASSERT_TRUE(s.program->logged("player", "film_failed").empty())
        << json(s.program->logged("player", "film_stuck")).dump() << "; " << s.program->events();
    // A film that stood still and came back says so, for the record of loaded runs.
    if (const auto stuck = s.program->logged("player", "film_stuck"); !stuck.empty())
        std::cerr << "the film stood still and played on: " << json(stuck).dump() << "\n";
    const auto ended = s.program->logged("player", "film_ended").back()["data"]["detail"];
    EXPECT_GT(ended.value("duration", 0.0), 29.0) << ended;
    EXPECT_GE(ended.value("position", 0.0), ended.value("duration", 0.0) - 0.5) << ended;
    EXPECT_EQ(s.program->service().count("GET", "/api/films/" + moment + "/video"), 1u);
    EXPECT_EQ(stream_answer("film/" + moment), "409 画面已经收起。");
}

TEST(FilmReal, APhotoStaysFollowsHerGivesWayToTheNextAndGoesWhenClicked) {
    auto& s = film_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box pet = s.shown_pet();
    const std::string photo(kDevChatPhotoId);
    const json args = {{"media", photo}, {"kind", "image"}};

    EXPECT_EQ(invoke_from_pet(*film_stage().inspector, "show_chat_media", args), "null");
    std::optional<std::pair<unsigned long, Box>> film;
    ASSERT_TRUE(wait_until([&] { return (film = film_window()) && same_box(film->second, film_beside(pet)); }, 30s));
    const Box at = film->second;
    ASSERT_TRUE(wait_until([&] { return shows_photo(at); }, 30s)) << "the photo never showed";
    keep_shot(s.desktop.grab(at), "film-photo");

    // She moves: the photo follows and is still there.
    const auto pet_window = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(pet_window);
    const int moved_x = pet.x - 300;
    ASSERT_EQ(std::system(("xdotool windowmove " + std::to_string(pet_window->first) + " " +
                           std::to_string(moved_x) + " " + std::to_string(pet.y))
                              .c_str()),
              0);
    std::optional<Box> pet_now;
    ASSERT_TRUE(wait_until(
        [&] {
            pet_now = s.window_box(shell::config::kPetWindowTitle);
            film = film_window();
            return pet_now && pet_now->x != pet.x && film && same_box(film->second, film_beside(*pet_now));
        },
        30s))
        << "the photo did not follow her";

    // The same item again: a new window in place of the old.
    const unsigned long first_window = film->first;
    EXPECT_EQ(invoke_from_pet(*film_stage().inspector, "show_chat_media", args), "null");
    ASSERT_TRUE(wait_until([&] { return (film = film_window()) && film->first != first_window; }, 30s));
    ASSERT_TRUE(wait_until([&] { return shows_photo(film->second); }, 30s)) << "the photo did not show again";

    const Box shown = film->second;
    const std::string click = "xdotool mousemove " + std::to_string(shown.x + shown.width / 2) + " " +
                              std::to_string(shown.y + shown.height / 2) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(wait_until([] { return !film_window(); }, 30s));
    EXPECT_EQ(stream_answer("chat-media-video/" + photo), "409 画面已经收起。");
}

}  // namespace
}  // namespace tulv::testing
