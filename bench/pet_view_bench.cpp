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
//     against a plain <video> of the same clip in a WebKit view of this
//     process at the same size, measured over the same span; frames drawn
//     per second from the page's `playback_quality` lines and the plain
//     video's presented frames, against the clip's own rate.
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
using tulv::bench::median;
using tulv::bench::print_threads;
using tulv::bench::pump_for;
using tulv::bench::thread_ticks;

constexpr double kClipRate = 15.0;  // the development clips' frame rate

// Fields of /proc/<pid>/stat after the command name (field 3 is the first).
std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> out;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return out;
    std::istringstream rest(line.substr(close + 2));
    for (std::string f; rest >> f;) out.push_back(f);
    return out;
}

// User and system time of a process, in clock ticks.
long long cpu_ticks(pid_t pid) {
    const auto f = stat_fields(pid);
    return f.size() > 12 ? std::stoll(f[11]) + std::stoll(f[12]) : 0;
}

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

// The WebKit web processes whose parent is `parent`.
std::vector<pid_t> web_processes(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        const auto f = stat_fields(std::stoi(name));
        // The kernel keeps 15 characters of the name.
        if (comm == "WebKitWebProces" && f.size() > 1 && std::stoi(f[1]) == parent) out.push_back(std::stoi(name));
    }
    return out;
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

// A plain <video> of the clip, looping, in a window of the pet's size.
struct PlainVideo {
    explicit PlainVideo(const fs::path& clip) {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 540, 450);
        gtk_window_move(GTK_WINDOW(window), 20, 20);
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        // 540 wide: her half and some of the matte beside it, as measured before.
        const std::string html = tulv::bench::plain_video_page(clip.filename().string());
        webkit_web_view_load_html(view, html.c_str(), ("file://" + clip.parent_path().string() + "/").c_str());
        gtk_widget_show_all(window);
    }
    // The video's frames presented so far.
    double frames() {
        return tulv::bench::evaluate_number(view, "typeof window.presented === 'number' ? window.presented : -1");
    }
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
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

    // Idling, both in the same span: her page in the program's web process,
    // the plain video in this process's.
    gtk_init(nullptr, nullptr);
    PlainVideo plain(dev_media_dir() / "rain-idle.mp4");
    pump_for(5s);
    const auto pet_web = web_processes(program.pid());
    const auto plain_web = web_processes(getpid());
    if (pet_web.size() != 1 || plain_web.size() != 1) {
        std::fprintf(stderr, "web processes: %zu of the program, %zu of the plain video\n", pet_web.size(),
                     plain_web.size());
        return 1;
    }
    const std::size_t quality_before = program.logged("player", "playback_quality").size();
    const long long pet0 = cpu_ticks(pet_web[0]), plain0 = cpu_ticks(plain_web[0]);
    const auto pet_threads0 = thread_ticks(pet_web[0]), plain_threads0 = thread_ticks(plain_web[0]);
    // The core's own share, and its floor: this process's main thread shows
    // the plain video's window as the core's shows her page's.
    const auto core_threads0 = thread_ticks(program.pid()), bench_threads0 = thread_ticks(getpid());
    const long long core0 = cpu_ticks(program.pid());
    const double frames0 = plain.frames();
    const auto t0 = std::chrono::steady_clock::now();
    pump_for(std::chrono::seconds(seconds));
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double pet_cpu = 100.0 * static_cast<double>(cpu_ticks(pet_web[0]) - pet0) / sysconf(_SC_CLK_TCK) / span;
    const double plain_cpu =
        100.0 * static_cast<double>(cpu_ticks(plain_web[0]) - plain0) / sysconf(_SC_CLK_TCK) / span;
    const auto pet_threads1 = thread_ticks(pet_web[0]), plain_threads1 = thread_ticks(plain_web[0]);
    const auto core_threads1 = thread_ticks(program.pid()), bench_threads1 = thread_ticks(getpid());
    const double core_cpu =
        100.0 * static_cast<double>(cpu_ticks(program.pid()) - core0) / sysconf(_SC_CLK_TCK) / span;
    const double frames1 = plain.frames();
    // Negative when the page did not answer: not a figure.
    const double plain_fps = frames0 >= 0 && frames1 >= 0 ? (frames1 - frames0) / span : -1;
    long drawn = 0, interval_ms = 0;
    double upload_ms = 0, draw_ms = 0;
    const auto quality = program.logged("player", "playback_quality");
    for (std::size_t i = quality_before; i < quality.size(); ++i) {
        const auto& detail = quality[i]["data"]["detail"];
        drawn += detail.value("drawnFrames", 0L);
        interval_ms += detail.value("intervalMs", 0L);
        upload_ms += detail.value("uploadMs", 0.0);
        draw_ms += detail.value("drawMs", 0.0);
    }
    const double pet_fps = interval_ms > 0 ? 1000.0 * static_cast<double>(drawn) / static_cast<double>(interval_ms) : 0;
    std::printf("idle over %.0f s: web process %.1f %% of a core (pet page) against %.1f %% (plain <video>), ratio %.2f "
                "(target 1.3)\n",
                span, pet_cpu, plain_cpu, plain_cpu > 0 ? pet_cpu / plain_cpu : 0.0);
    print_threads("pet page's web process", pet_threads0, pet_threads1, span);
    print_threads("plain video's web process", plain_threads0, plain_threads1, span);
    std::printf("idle core process: %.2f %% of a core (target 1 %%)\n", core_cpu);
    print_threads("core process", core_threads0, core_threads1, span);
    print_threads("this benchmark's process (the plain video's window)", bench_threads0, bench_threads1, span);
    std::printf("frames per second: pet drew %.1f, plain video presented %.1f; the clip has %.0f\n", pet_fps, plain_fps,
                kClipRate);
    // The page's own clock, in whole milliseconds: a mean over many frames.
    if (drawn > 0)
        std::printf("the pet page's own time per drawn frame: %.2f ms, of which the copy into the texture %.2f ms\n",
                    draw_ms / static_cast<double>(drawn), upload_ms / static_cast<double>(drawn));
    gtk_widget_destroy(plain.window);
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
