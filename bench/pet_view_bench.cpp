// What the pet view costs the player, in the real program against the
// development service on a desktop of its own (tests/support: pet_desktop.h,
// pet_program.h), with her media cached (a first start signs in and fills
// the cache; it is not counted):
//   - start to first frame: from the `tulv` process's start (/proc) to the
//     page's `first_frame_drawn` log line, per start, and the median; and to
//     her first picture on screen: the cached still (`poster_shown`) when it
//     came first, as it does for a returning player;
//   - one hit-shape read-back: the page's `hit_shape_read_cost` (mean and
//     longest of its first read-backs);
//   - idling: the CPU of the program's web process while her idle clip loops,
//     against a plain <video> of the same clip in a transparent WebKit window
//     of this process of the pet window's size, and against the floor of her
//     drawing (the clip with its matte through WebGL in a minimal page, in
//     another such window), all three over the same span; frames drawn per
//     second from the page's `playback_quality` lines and the side pages'
//     own counts, against the clip's own rate.
//
//   build/<dir>/bench/pet_view_bench [--starts N] [--seconds S]   defaults: 5 starts, 30 s
//
// The program and the development clips are those of the benchmark's build.
//
// Needs Xvfb, xcompmgr, xdotool, dbus-run-session and gnome-keyring-daemon.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pet/poster.h"
#include "process_figures.h"
#include "program_bench.h"
#include "thread_figures.h"
#include "support/dev_service_characters.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "web_view_page.h"

namespace {

using namespace tulv::testing;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using tulv::bench::cpu_ticks;
using tulv::bench::median;
using tulv::bench::Span;
using tulv::bench::stat_fields;
using tulv::bench::web_processes;
using tulv::bench::print_threads;
using tulv::bench::pump_for;
using tulv::bench::thread_ticks;

constexpr double kClipRate = 15.0;  // the development clips' frame rate

// When a process started, on the wall clock (10 ms steps). The boot's wall
// time comes from the two clocks, not from /proc/stat's `btime`: that is cut
// to whole seconds, which put every start up to a second early.
std::chrono::system_clock::time_point process_start(pid_t pid) {
    const auto f = stat_fields(pid);
    if (f.size() < 20) return {};
    timespec wall{}, since_boot_now{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_BOOTTIME, &since_boot_now);
    const auto seconds = [](const timespec& t) { return std::chrono::duration<double>(t.tv_sec + t.tv_nsec / 1e9); };
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const auto since_boot = std::chrono::duration<double>(std::stod(f[19]) / ticks);
    const auto boot = seconds(wall) - seconds(since_boot_now);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(boot + since_boot));
}

// When each event of one start was first logged, in ms after the process
// began: the page's lines by the page's own clock (the core writes them
// when their message arrives), the core's by its own.
std::map<std::string, double> start_timeline(const PetProgram& program,
                                             std::chrono::system_clock::time_point begun) {
    std::map<std::string, double> out;
    for (const auto module : PetProgram::log_modules())
        for (const auto& line : program.logged(module)) {
            const auto data = line.value("data", json::object());
            const auto at = data.contains("clientTimestampMs")
                                ? std::chrono::system_clock::time_point(std::chrono::milliseconds(
                                      data.value("clientTimestampMs", std::int64_t{0})))
                                : log_time(line);
            const std::string name = std::string(module) + "." + line.value("event", "?");
            const double ms = std::chrono::duration<double, std::milli>(at - begun).count();
            if (!out.contains(name)) out[name] = ms;
        }
    return out;
}

// A page of this process beside the program's, looping her idle clip in a
// transparent window of the pet window's size (540 × 640 at scale 1), in a
// web process of its own.
struct SidePage {
    SidePage(int x, int y, const std::string& html, const fs::path& clip) {
        const auto before = web_processes(getpid());
        view = tulv::bench::transparent_window(x, y, 540, 640, true);
        webkit_web_view_load_html(view, html.c_str(), ("file://" + clip.parent_path().string() + "/").c_str());
        for (int i = 0; i < 1000 && pid == 0; ++i) {
            pump_for(10ms);
            for (const pid_t p : web_processes(getpid()))
                if (std::find(before.begin(), before.end(), p) == before.end()) pid = p;
        }
    }
    // The frames the page counted so far.
    double frames() {
        return tulv::bench::evaluate_number(view, "typeof window.presented === 'number' ? window.presented : -1");
    }
    WebKitWebView* view = nullptr;
    pid_t pid = 0;
};

int run(int starts, int seconds) {
    pet_desktop::Desktop desktop;
    if (!desktop.ready()) {
        std::fprintf(stderr, "no private display or compositor\n");
        return 1;
    }
    auto made = PetProgram::create();
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    auto& program = **made;
    // The first start signs in and caches her media.
    if (auto started = program.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    program.wait_logged("player", "first_frame_drawn", 120s);
    // A returning player has her still: the page saves it once her clip has
    // played a moment.
    const auto poster = tulv::pet::poster_path(program.data_root(), kDevRain).value();
    if (!wait_until([&] { return fs::exists(poster); }, 30s)) std::printf("no still was saved\n");
    program.stop();

    std::vector<double> figures, pictures;
    // Each event's times over the starts, up to each start's first frame.
    std::map<std::string, std::vector<double>> timeline;
    for (int i = 1; i <= starts; ++i) {
        if (auto started = program.start(); !started) {
            std::fprintf(stderr, "%s\n", started.error().c_str());
            return 1;
        }
        const auto begun = process_start(program.pid());
        if (!program.wait_logged("player", "first_frame_drawn", 60s)) {
            std::printf("start %d: no first frame\n", i);
        } else {
            const auto ms = std::chrono::duration<double, std::milli>(
                log_time(program.logged("player", "first_frame_drawn").front()) - begun).count();
            figures.push_back(ms);
            double picture = ms;
            if (const auto stills = program.logged("player", "poster_shown"); !stills.empty())
                picture = std::min(ms, std::chrono::duration<double, std::milli>(log_time(stills.front()) - begun).count());
            pictures.push_back(picture);
            std::printf("start %d: first frame after %.0f ms, her first picture after %.0f ms\n", i, ms, picture);
            for (const auto& [event, at] : start_timeline(program, begun))
                if (at <= ms) timeline[event].push_back(at);
        }
        if (i < starts) program.stop();
    }
    std::printf("start to first frame, median of %zu: %.0f ms; to her first picture (the still or the frame): %.0f ms "
                "(target 1200 ms)\n",
                figures.size(), median(figures), median(pictures));
    // The events logged before the first frame in every start, in order.
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [event, times] : timeline)
        if (times.size() == figures.size()) order.emplace_back(median(times), event);
    std::sort(order.begin(), order.end());
    std::printf("where the start goes (median ms after the process began):\n");
    for (const auto& [at, event] : order) std::printf("  %6.0f  %s\n", at, event.c_str());

    if (program.wait_logged("player", "hit_shape_read_cost", 20s)) {
        const auto cost = program.logged("player", "hit_shape_read_cost").front()["data"]["detail"];
        std::printf("hit-shape read-back (%dx%d, first %d): mean %.2f ms, longest %.2f ms\n", cost.value("width", 0),
                    cost.value("height", 0), cost.value("reads", 0), cost.value("meanMs", 0.0), cost.value("maxMs", 0.0));
    } else {
        std::printf("hit-shape read-back: not logged\n");
    }

    // Idling, all in the same span: her page in the program's web process;
    // beside it, in web processes of this one, the plain video and the floor
    // of her drawing (the clip with its matte through WebGL in a minimal
    // page, copied into storage made once without colour conversion, into a
    // backing of the development clip's own picture, 160 × 240, as the pet
    // draws it).
    gtk_init(nullptr, nullptr);
    const auto clip = dev_media_dir() / "rain-idle.mp4";
    const auto name = clip.filename().string();
    SidePage plain(20, 20, tulv::bench::plain_video_page(name, true), clip);
    SidePage matte(600, 20, tulv::bench::matte_page(name, "sub-raw", "160x240"), clip);
    pump_for(5s);
    const auto pet_web = web_processes(program.pid());
    if (pet_web.size() != 1 || plain.pid == 0 || matte.pid == 0) {
        std::fprintf(stderr, "web processes: %zu of the program; the side pages' %s\n", pet_web.size(),
                     plain.pid && matte.pid ? "found" : "not found");
        return 1;
    }
    const std::size_t quality_before = program.logged("player", "playback_quality").size();
    const Span pet0(pet_web[0]), plain0(plain.pid), matte0(matte.pid);
    // The core's own share, and its floor: this process's main thread shows
    // the side pages' windows as the core's shows her page's.
    const Span core0(program.pid()), bench0(getpid());
    const double frames0 = plain.frames(), matte_frames0 = matte.frames();
    const auto t0 = std::chrono::steady_clock::now();
    pump_for(std::chrono::seconds(seconds));
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double pet_cpu = pet0.percent(span), plain_cpu = plain0.percent(span), matte_cpu = matte0.percent(span);
    const double core_cpu = core0.percent(span);
    const double frames1 = plain.frames(), matte_frames1 = matte.frames();
    // Negative when the page did not answer: not a figure.
    const auto rate = [span](double before, double after) { return before >= 0 && after >= 0 ? (after - before) / span : -1; };
    const double plain_fps = rate(frames0, frames1), matte_fps = rate(matte_frames0, matte_frames1);
    long drawn = 0, interval_ms = 0, longest_gap_ms = 0;
    double upload_ms = 0, draw_ms = 0;
    const auto quality = program.logged("player", "playback_quality");
    for (std::size_t i = quality_before; i < quality.size(); ++i) {
        const auto& detail = quality[i]["data"]["detail"];
        drawn += detail.value("drawnFrames", 0L);
        interval_ms += detail.value("intervalMs", 0L);
        upload_ms += detail.value("uploadMs", 0.0);
        draw_ms += detail.value("drawMs", 0.0);
        longest_gap_ms = std::max(longest_gap_ms, detail.value("maxFrameGapMs", 0L));
    }
    const double pet_fps = interval_ms > 0 ? 1000.0 * static_cast<double>(drawn) / static_cast<double>(interval_ms) : 0;
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("idle over %.0f s, web processes: pet page %.1f %% of a core, plain <video> %.1f %%, her drawing's floor "
                "%.1f %%\n",
                span, pet_cpu, plain_cpu, matte_cpu);
    std::printf("  pet against plain video %.2f (target 1.3); floor against plain video %.2f; pet against floor %.2f\n",
                ratio(pet_cpu, plain_cpu), ratio(matte_cpu, plain_cpu), ratio(pet_cpu, matte_cpu));
    pet0.print("pet page's web process", span);
    plain0.print("plain video's web process", span);
    matte0.print("floor page's web process", span);
    std::printf("idle core process: %.2f %% of a core (target 1 %%)\n", core_cpu);
    core0.print("core process", span);
    bench0.print("this benchmark's process (the side pages' windows)", span);
    std::printf("frames per second: pet drew %.1f, plain video presented %.1f, floor page drew %.1f; the clip has %.0f\n",
                pet_fps, plain_fps, matte_fps, kClipRate);
    const std::size_t stuck = program.logged("player", "playback_stuck").size();
    // A gap of seconds is her clip standing still, mostly on its last frame
    // until the player starts it over.
    std::printf("  her longest gap between presented frames %ld ms; her clip started over after standing still %zu "
                "times since the program started\n",
                longest_gap_ms, stuck);
    // The page's own clock, in whole milliseconds: a mean over many frames.
    if (drawn > 0)
        std::printf("the pet page's own time per drawn frame: %.2f ms, of which the copy into the texture %.2f ms\n",
                    draw_ms / static_cast<double>(drawn), upload_ms / static_cast<double>(drawn));
    program.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tulv::bench::use_this_build(TULV_SOURCE_DIR);
    int starts = 5, seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--starts") starts = std::atoi(argv[i + 1]);
        else if (flag == "--seconds") seconds = std::atoi(argv[i + 1]);
    }
    return run(std::max(1, starts), std::max(5, seconds));
}
