// From `play_moment` to the film's first frame on screen, in the real
// program against the development service on loopback, on a desktop of its
// own (tests/support: pet_desktop.h, pet_program.h). The pet page sends
// `play_moment` as its views do (through WebKit's inspector); the film page
// logs `film_playing` when the video's first frame reached the screen. Each
// round plays the 15 MiB moment under an id not seen before (the film cache
// downloads it whole from the service first), then the same id again (from
// the cache). Times are the page's clock at the first frame, and the core's
// at `film_shown` (the window opened), against this process's clock just
// before the command was sent; the machine's clock is the same for all.
//
//   build/<dir>/bench/film_start_bench [--rounds N]   default 5
//
// Needs Xvfb, xcompmgr, xdotool, dbus-run-session and gnome-keyring-daemon.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspected_program.h"
#include "program_bench.h"
#include "support/dev_service_films.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

namespace {

using namespace tulv::testing;
using tulv::bench::make_inspected_program;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::system_clock;
using tulv::bench::median;

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A moment id of the service's form (version 7), one per round.
std::string moment_id(int round) {
    char tail[8];
    std::snprintf(tail, sizeof tail, "%04x", round);
    return "0190a5b2c3d47e01a1234567890f" + std::string(tail);
}

struct Play {
    double shown_ms = 0;
    double first_frame_ms = 0;
};

// One `play_moment`; nothing when the first frame did not come.
std::optional<Play> play(PetProgram& program, const PageInspector& inspector, const std::string& id, int nth) {
    const auto before = program.logged("player", "film_playing").size();
    const auto sent = Clock::now();
    const auto answer = inspector.evaluate("pet", invoke_script("play_moment", {{"film", id}}), 60s);
    if (!answer || !answer->is_null()) {
        std::fprintf(stderr, "play_moment %s: %s\n", id.c_str(), answer ? answer->dump().c_str() : answer.error().c_str());
        return std::nullopt;
    }
    std::optional<json> frame;
    const bool came = wait_until(
        [&] {
            const auto lines = program.logged("player", "film_playing");
            if (lines.size() <= before) return false;
            frame = lines.back();
            return true;
        },
        120s);
    if (!came) {
        std::fprintf(stderr, "play %d: no first frame; %s\n", nth, program.events().c_str());
        return std::nullopt;
    }
    Play out;
    const auto page_ms = (*frame)["data"]["detail"].value("clientTimestampMs", 0.0);
    out.first_frame_ms = page_ms - std::chrono::duration<double, std::milli>(sent.time_since_epoch()).count();
    const auto shown = program.logged("player", "film_shown");
    out.shown_ms = shown.empty() ? 0 : ms_since(sent, log_time(shown.back()));
    return out;
}

int run(int rounds) {
    pet_desktop::Desktop desktop;
    if (!desktop.ready()) {
        std::fprintf(stderr, "no private display or compositor\n");
        return 1;
    }
    auto made = make_inspected_program();
    if (!made) return 1;
    auto& program = *made->program;
    auto* inspector = &made->inspector;
    auto films = add_film_endpoints(program.service());
    for (int i = 0; i < rounds; ++i) films.set_video(moment_id(i), dev_film_long());
    if (auto started = program.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    if (!program.wait_logged("player", "first_frame_drawn", 120s)) {
        std::fprintf(stderr, "the pet never drew: %s\n", program.events().c_str());
        return 1;
    }

    std::vector<double> fresh, cached, fresh_shown, cached_shown;
    for (int i = 0; i < rounds; ++i) {
        const auto id = moment_id(i);
        const auto first = play(program, *inspector, id, 2 * i + 1);
        const auto again = play(program, *inspector, id, 2 * i + 2);
        if (!first || !again) return 1;
        fresh.push_back(first->first_frame_ms);
        fresh_shown.push_back(first->shown_ms);
        cached.push_back(again->first_frame_ms);
        cached_shown.push_back(again->shown_ms);
        std::printf("round %d: downloaded: window %.0f ms, first frame %.0f ms; cached: window %.0f ms, first frame "
                    "%.0f ms\n",
                    i + 1, first->shown_ms, first->first_frame_ms, again->shown_ms, again->first_frame_ms);
        std::fflush(stdout);
    }
    std::size_t downloads = 0;
    for (int i = 0; i < rounds; ++i) downloads += program.service().count("GET", "/api/films/" + moment_id(i) + "/video");
    std::printf("play_moment to the first frame on screen, medians of %d: downloaded %.0f ms (window %.0f ms), "
                "cached %.0f ms (window %.0f ms); the service sent the video %zu times for %d ids\n",
                rounds, median(fresh), median(fresh_shown), median(cached), median(cached_shown), downloads, rounds);
    program.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tulv::bench::use_this_build(TULV_SOURCE_DIR);
    const int rounds = argc == 3 && std::string(argv[1]) == "--rounds" ? std::atoi(argv[2]) : 5;
    return run(std::clamp(rounds, 1, 10));
}
