// What each view of the front end costs in the real shell: the time from
// creating its window to the first frame that shows the mounted view, and,
// with the view open for a span (30 s unless told), the proportional memory
// (PSS) of the WebKit web process, the part of it the process made itself
// ("own": its anonymous memory, which other processes cannot change, where
// PSS moves with every process that maps the same library pages at that
// moment), and the processor time it took. Each view is
// measured in a fresh process of this program, so no view inherits another's
// web process. Needs a display (xvfb-run) and a session bus.
//
//   view_cost [--seconds N] [--shots DIR] [--beside VIEW] [view ...]   every view when none is named
//
// With --beside, another instance holds VIEW open in a web process of its
// own while each view is measured, as when two windows had processes of
// their own.
//
// With --shots, a picture of each view's window is saved in DIR once the
// view settled (view-<name>.png), to compare looks between builds. To find
// what costs, VIEW_COST_PROBE may hold a script that runs in the page before
// the span (stop an animation, add one) and prints its value.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/view_host.h"

extern char** environ;

namespace {


using nlohmann::json;
namespace fs = std::filesystem;

struct ProcessTimes {
    long long ticks = 0;  // user and system time, clock ticks
    long long pss_kb = 0;
    long long anonymous_kb = 0;  // memory the process made itself
};

// The WebKit web processes started by this process.
std::vector<int> web_processes() {
    std::vector<int> out;
    const int self = getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const auto comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == self && comm.starts_with("WebKitWebProces")) out.push_back(std::stoi(name));
    }
    return out;
}

ProcessTimes times_of(int pid) {
    ProcessTimes t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;) fields.push_back(f);
        // Fields 14 and 15 of the line (utime, stime) are 11 and 12 after ')'.
        if (fields.size() > 12) t.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
        if (key == "Pss:") {
            rollup >> t.pss_kb;
        } else if (key == "Anonymous:") {
            rollup >> t.anonymous_kb;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return t;
}

ProcessTimes web_times() {
    ProcessTimes sum;
    for (int pid : web_processes()) {
        auto t = times_of(pid);
        sum.ticks += t.ticks;
        sum.pss_kb += t.pss_kb;
        sum.anonymous_kb += t.anonymous_kb;
    }
    return sum;
}

int measure(const std::string& view, int seconds, const std::string& shots) {
    auto host = tulv::testing::ViewHost::start("viewcost");
    if (!host) {
        std::fprintf(stderr, "%s: %s\n", view.c_str(), host.error().c_str());
        return 2;
    }
    const auto views = tulv::testing::all_views();
    auto found = std::ranges::find_if(views, [&](const auto& v) { return v.view == view; });
    if (found == views.end()) {
        std::fprintf(stderr, "unknown view %s\n", view.c_str());
        return 2;
    }
    const auto& label = found->options.label;
    const auto created_at = std::chrono::steady_clock::now();
    const double created = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count()) /
                           1000.0;
    if (auto made = (*host)->shell().create_window(found->options); !made) {
        std::fprintf(stderr, "%s: %s\n", view.c_str(), made.error().c_str());
        return 2;
    }
    (void)(*host)->shell().focus(label);
    const json loaded = (*host)->wait_for(
        label, "return document.readyState === 'complete' && document.getElementById('app')?.dataset.view ? "
               "{focused: document.hasFocus()} : null;");
    if (loaded.is_null()) {
        std::fprintf(stderr, "%s: the page never loaded\n", view.c_str());
        return 2;
    }
    // Let start-up work settle before the span begins.
    (*host)->pump_for(std::chrono::seconds(3));
    // The first frame that showed the mounted view (the page marks it), on
    // the page's clock turned into wall time.
    const json frame = (*host)->eval(label, "const m = performance.getEntriesByName('tulv-first-frame')[0];"
                                            "return {origin: performance.timeOrigin, frame: m ? m.startTime : null};")
                           .value_or(json::object());
    std::string first_frame = "-";
    char text[32];
    if (frame.value("frame", json()).is_number()) {
        std::snprintf(text, sizeof text, "%.0f", frame["origin"].get<double>() + frame["frame"].get<double>() - created);
        first_frame = text;
    } else {
        // A page without the mark: the first frame it reported to the core.
        for (const auto& c : (*host)->commands())
            if (c.label == label && c.command == "perf_first_frame") {
                std::snprintf(text, sizeof text, "%lld",
                              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         c.at - created_at)
                                                         .count()));
                first_frame = text;
                break;
            }
    }
    if (!shots.empty() && !(*host)->screenshot(label, fs::path(shots) / ("view-" + view + ".png")))
        std::fprintf(stderr, "%s: no picture of the window\n", view.c_str());
    if (const char* probe = std::getenv("VIEW_COST_PROBE")) {
        auto r = (*host)->eval(label, probe);
        std::fprintf(stderr, "probe: %s\n", r ? r->dump().c_str() : r.error().c_str());
        (*host)->pump_for(std::chrono::seconds(1));
    }
    const auto before = web_times();
    const auto ui_before = times_of(getpid());
    (*host)->pump_for(std::chrono::seconds(seconds));
    const auto after = web_times();
    const auto ui_after = times_of(getpid());
    const double tick = double(sysconf(_SC_CLK_TCK));
    const double span = double(seconds) * tick;
    std::printf("| %-10s | %8s | %7.1f | %7.1f | %6.1f | %5.1f | %-7s |\n", view.c_str(), first_frame.c_str(),
                double(after.pss_kb) / 1024.0, double(after.anonymous_kb) / 1024.0, 100.0 * double(after.ticks - before.ticks) / span,
                100.0 * double(ui_after.ticks - ui_before.ticks) / span,
                loaded.value("focused", false) ? "yes" : "no");
    std::fflush(stdout);
    (void)(*host)->shell().close(label);
    return 0;
}

}  // namespace

// Starts this program again on `args`, its output discarded when `quiet`.
pid_t spawn_self(const std::vector<std::string>& args, bool quiet) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool ran_well(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(int argc, char** argv) {
    int seconds = 30;
    std::string shots;
    std::string beside;
    std::vector<std::string> views;
    bool one = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (a == "--shots" && i + 1 < argc) shots = argv[++i];
        else if (a == "--beside" && i + 1 < argc) beside = argv[++i];
        else if (a == "--one") one = true;
        else views.push_back(a);
    }
    if (one && views.size() == 1) return measure(views.front(), seconds, shots);
    if (views.empty())
        for (const auto& v : tulv::testing::all_views()) views.push_back(v.view);

    std::printf("| view       | frame ms | PSS MiB | own MiB | web %%  | UI %%  | focused |\n");
    std::printf("|------------|---------:|--------:|--------:|-------:|------:|---------|\n");
    std::fflush(stdout);
    const std::string span = std::to_string(seconds);
    int failures = 0;
    for (const auto& view : views) {
        // Another program's web process holding `beside` open meanwhile:
        // PSS then divides the library pages both touch between the two.
        pid_t companion = -1;
        if (!beside.empty()) {
            companion = spawn_self({"--one", "--seconds", std::to_string(seconds + 30), beside}, true);
            if (companion < 0) return 2;
            std::this_thread::sleep_for(std::chrono::seconds(6));
        }
        std::vector<std::string> child{"--one", "--seconds", span};
        if (!shots.empty()) child.insert(child.end(), {"--shots", shots});
        child.push_back(view);
        const pid_t pid = spawn_self(child, false);
        if (pid < 0 || !ran_well(pid)) ++failures;
        if (companion > 0) {
            kill(companion, SIGTERM);
            (void)ran_well(companion);
        }
    }
    return failures == 0 ? 0 : 1;
}
