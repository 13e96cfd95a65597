// What each window of the real program costs while nobody touches it, step
// by step, beside its floor: a new player's walk through the program on a
// desktop of its own (Xvfb, xcompmgr, software GL through llvmpipe), the
// release program against the development service. At each step the window
// is given the focus, the pointer rests in the desktop's corner, and after a
// settling pause (22 s unless told by `--settle`) the program and every
// process it started (its WebKit web and network processes) are read over
// IDLE seconds (20 unless told by `--idle`): the share of a core from
// /proc/<pid>/stat and the PSS from /proc/<pid>/smaps_rollup. The floor of
// a step is WebKitGTK alone in a window of the same size
// (`webkit_floor_bench`), drawing nothing
// where the step should draw nothing, or moving as the login card's lines
// move, or drawing her idle clip as the pet does; the pet's own step is the
// bound of the first run's.
//
// The walk is the table `kWalk`: each window a row that brings the program
// there and measures its steps in turn; a window added to the program gets
// a row there. `--steps A,B` measures only the steps whose names begin so
// (the walk still goes through the others); `--long S` measures the login
// window and the first run's first step again after S seconds more (30 min:
// `--long 1800`), to see whether idle work grows with time; `--trend S`
// watches her pet S seconds more, a row a minute (each process's share of a
// core over that minute, its PSS and anonymous memory with what of it is
// swapped out, her page's element
// count). After the pet, the game window is opened on each of its pages in turn
// (through the pet page's `open_game`, as her menu does) and measured there
// against the pet's own row, which is its bound plus 5 % of a core; then it
// is put away by its close button, and the program's PSS 60 s later stands
// beside the PSS before it opened, which is read once the program's memory
// has stopped moving (`settle_memory`). The film window is measured the same way
// around one played moment. Run by
// bench/window_idle.sh, or under a session bus:
//
// With TULV_SHOTS_DIR set, a picture of each window at rest is kept there.
//
//   dbus-run-session -- build/release/bench/window_idle_bench [--idle S] [--settle S] [--long S] [--trend S [--chat]] [--steps A,B]
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_bench.h"
#include "support/dev_service_account.h"
#include "support/dev_service_diary.h"
#include "support/dev_service_devices.h"
#include "support/dev_service_diary_days.h"
#include "support/dev_service_films.h"
#include "support/dev_service_tasks.h"
#include "support/first_run.h"
#include "support/inspected_game.h"
#include "support/page_inspector.h"
#include "support/pet_stage.h"
#include "support/poll.h"
#include "support/process_family.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace first_run;

int idle_seconds = 20;
int long_seconds = 0;
// `--trend S`: her pet watched for S seconds more, a row a minute, beside
// her floor over the same minutes; `--chat`: with the chat open.
int trend_seconds = 0;
bool trend_with_chat = false;
std::vector<std::string> wanted_steps;
// This program's folder, where webkit_floor_bench lies beside it; read at
// the start (a rebuild meanwhile replaces the file /proc/self/exe names).
std::filesystem::path bench_folder;

// What a window does in its first seconds (its entrance, the first decode)
// and while the player was just there is not its idle: decorative motion
// rests after 10 s without input (web/src/hooks/rest.ts) and the first
// run's cloud plays its 10 s pass to its end. `--settle S` changes it.
int settle_seconds = 22;

// Percent of a core and PSS in MB of the program, its web processes, its
// network process and of all of them, over one idle span.
enum Kind { kProgram, kWeb, kNetwork, kAll, kKinds };
struct Cost {
    double cpu[kKinds] = {};
    double pss[kKinds] = {};
    // What each kind made itself (anonymous, in memory or swapped out), in
    // MB: unlike PSS, not lowered by other programs mapping the same
    // libraries meanwhile, nor by the kernel swapping out its cold pages
    // when the shared machine runs short.
    double anon[kKinds] = {};
    // Each web process (percent of a core, PSS), the busiest first.
    std::vector<std::pair<double, double>> web;
};

// What a process made itself, in MB: its anonymous memory with what of it
// is in swap.
double made_mb(const ProcessFigure& p) { return double(p.anonymous_kb + p.swapped_kb) * 1.024e-3; }

Kind kind_of(const ProcessFigure& p, pid_t program) {
    if (p.pid == program) return kProgram;
    if (p.name.starts_with("WebKitWebProces")) return kWeb;
    if (p.name.starts_with("WebKitNetwork")) return kNetwork;
    return kAll;  // counted in the sum only
}

// A program's processes between two readings `spent` seconds apart.
Cost family_cost(pid_t program, const std::vector<ProcessFigure>& before, const std::vector<ProcessFigure>& after,
                 double spent) {
    static const double ticks_per_second = double(sysconf(_SC_CLK_TCK));
    Cost cost;
    for (const auto& p : after) {
        const auto was = std::ranges::find_if(
            before, [&](const ProcessFigure& b) { return b.pid == p.pid && b.start_ticks == p.start_ticks; });
        const long long ticks = was == before.end() ? p.cpu_ticks : p.cpu_ticks - was->cpu_ticks;
        const double cpu = 100.0 * double(ticks) / ticks_per_second / spent;
        const double pss = double(p.pss_kb) * 1.024e-3;
        const double anon = made_mb(p);
        const Kind kind = kind_of(p, program);
        if (kind != kAll) {
            cost.cpu[kind] += cpu;
            cost.pss[kind] += pss;
            cost.anon[kind] += anon;
        }
        cost.cpu[kAll] += cpu;
        cost.pss[kAll] += pss;
        cost.anon[kAll] += anon;
        if (kind == kWeb) cost.web.emplace_back(cpu, pss);
    }
    std::ranges::sort(cost.web, std::greater{});
    return cost;
}

// Reads each program's processes over the same `seconds` (a benchmark
// measures over a fixed span; this is not a test's wait).
std::vector<Cost> idle_costs(const std::vector<pid_t>& programs, int seconds) {
    std::vector<std::vector<ProcessFigure>> before;
    for (const pid_t program : programs) before.push_back(process_family(program));
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    std::vector<Cost> costs;
    for (std::size_t i = 0; i < programs.size(); ++i)
        costs.push_back(family_cost(programs[i], before[i], process_family(programs[i]), spent.count()));
    return costs;
}

Cost idle_cost(pid_t program, int seconds) { return idle_costs({program}, seconds).front(); }

// The floor program beside this one, and her idle clip it draws.
std::string floor_program() { return (bench_folder / "webkit_floor_bench").string(); }
std::string her_floor_clip() { return (bench_folder.parent_path() / "tests/dev-media/rain-idle.mp4").string(); }

// The floor of a window of `box`'s size: WebKitGTK alone (webkit_floor_bench
// beside this program) on the same desktop over the same span, showing a
// page of `page`'s kind: "still" or "lines" (its `--page`), or "her clip"
// (her idle clip drawn with its matte through WebGL, as the pet draws her).
Cost floor_cost(std::string_view page, const pet_desktop::Box& box) {
    const std::string size = std::to_string(box.width) + "x" + std::to_string(box.height);
    const std::string what =
        page == "her clip" ? her_floor_clip() + " --matte --window " + size : "--page " + std::string(page) + " " + size;
    const std::string command = floor_program() + " " + what + " --seconds " +
                                std::to_string(idle_seconds) + " 2>/dev/null";
    Cost cost;
    std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
    if (!out) return cost;
    char line[512];
    while (std::fgets(line, sizeof line, out.get())) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word != "floor") continue;
        // The UI, web, network processes and all: CPU, then PSS.
        in >> cost.cpu[kProgram] >> cost.cpu[kWeb] >> cost.cpu[kNetwork] >> cost.cpu[kAll] >> cost.pss[kProgram] >>
            cost.pss[kWeb] >> cost.pss[kNetwork] >> cost.pss[kAll];
        cost.web = {{cost.cpu[kWeb], cost.pss[kWeb]}};
    }
    return cost;
}

// Her floor running beside the trend for `seconds`: webkit_floor_bench
// drawing her clip with its matte in a window of her pet's size, with the
// chat's page beside it when the trend has the chat open. Stopped with it.
class FloorBeside {
public:
    FloorBeside(const pet_desktop::Box& box, int seconds, bool chat) {
        const std::string program = floor_program();
        std::vector<std::string> words = {program, her_floor_clip(), "--matte", "--window",
                                          std::to_string(box.width) + "x" + std::to_string(box.height),
                                          "--seconds", std::to_string(seconds)};
        if (chat) words.emplace_back("--chat");
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, program.c_str(), &quiet, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~FloorBeside() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    FloorBeside(const FloorBeside&) = delete;
    FloorBeside& operator=(const FloorBeside&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

struct Row {
    std::string step;
    pet_desktop::Box box;
    Cost cost;
    std::string floor_page;
    Cost floor;
};

// How long after a window closes its memory should be back.
constexpr auto kGiveBack = 60s;
// Before a window opens, the program's memory is read once it has settled:
// its processes' anonymous memory with what of it is swapped out, read
// this often, moved by no more than kSettled MB (or 1 %) since the reading
// before; waited for at most kSettleLimit.
constexpr auto kSettleStep = 30s;
constexpr double kSettled = 2.0;
constexpr auto kSettleLimit = 600s;

double made_by_family_mb(pid_t program) {
    double sum = 0;
    for (const auto& p : process_family(program)) sum += made_mb(p);
    return sum;
}

// The walk's state: the stage, the rows measured so far.
struct Walk {
    PetStage stage;
    std::optional<PageInspector> inspector;
    std::optional<DevFilms> films;
    std::optional<DevDiary> diary;
    std::optional<DevTasks> tasks;
    std::optional<DevDevices> devices;
    std::vector<Row> rows;
    pet_desktop::Box first_run_box;
    // Floors taken, by page and size: a page of one kind and size costs the same at every step.
    std::map<std::string, Cost> floors;

    bool wanted(std::string_view step) const {
        return wanted_steps.empty() ||
               std::ranges::any_of(wanted_steps, [&](const std::string& w) { return step.starts_with(w); });
    }

    // Measures the window titled `title` at `step` against a floor page of
    // kind `floor` ("still", "lines", "her clip"; empty: none), of the
    // window's size or of `floor_size`'s.
    void measure(const std::string& step, std::string_view title, std::string_view floor,
                 std::optional<pet_desktop::Box> floor_size = std::nullopt) {
        if (!wanted(step)) return;
        const auto window = stage.desktop.window(title, stage.program->pid());
        if (!window) {
            ADD_FAILURE() << "no window titled " << title << " at " << step;
            return;
        }
        // The player's attention: the window focused, the pointer away from it.
        (void)std::system(("xdotool windowfocus " + std::to_string(window->first) + " mousemove 1 " +
                           std::to_string(pet_desktop::kScreenHeight - 1))
                              .c_str());
        std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
        Row row{step, window->second, idle_cost(stage.program->pid(), idle_seconds), std::string(floor), {}};
        // What the window showed at rest, for a person to look at (TULV_SHOTS_DIR).
        std::string shot = "idle-" + step;
        std::ranges::replace_if(shot, [](char c) { return c == ' ' || c == ':' || c == '+'; }, '-');
        keep_shot(stage.desktop.grab(row.box), shot);
        if (!floor.empty()) {
            const pet_desktop::Box size = floor_size.value_or(row.box);
            const std::string key =
                std::string(floor) + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
            if (!floors.contains(key)) floors[key] = floor_cost(floor, size);
            row.floor = floors[key];
            row.floor_page = key;
        }
        print_row(row);
        rows.push_back(std::move(row));
    }

    // The program with no window of its own brought forward (one just
    // closed, or none opened yet): its cost over the idle span.
    void measure_program(const std::string& step) {
        if (!wanted(step)) return;
        Row row{step, {}, idle_cost(stage.program->pid(), idle_seconds), "", {}};
        print_row(row);
        rows.push_back(std::move(row));
    }

    // Waits until the program's memory has settled (kSettleStep): a
    // window's "before" read while her pet's memory still grows would
    // charge that growth to the window. Prints each reading.
    void settle_memory(const std::string& step) {
        if (!wanted(step)) return;
        const auto started = std::chrono::steady_clock::now();
        double last = -1;
        while (std::chrono::steady_clock::now() - started < kSettleLimit) {
            const double now = made_by_family_mb(stage.program->pid());
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
            std::printf("%s: after %lld s, %.0f MB anonymous + swapped\n", step.c_str(), static_cast<long long>(waited.count()), now);
            std::fflush(stdout);
            if (last >= 0 && std::abs(now - last) <= std::max(kSettled, 0.01 * last)) return;
            last = now;
            std::this_thread::sleep_for(kSettleStep);
        }
        std::printf("%s: not settled after %lld s\n", step.c_str(), static_cast<long long>(kSettleLimit.count()));
    }

    // The size her page's portrait draws her idle clip at, once it plays
    // (its canvas live): her page's floor is that clip at that size.
    std::optional<pet_desktop::Box> her_portrait() {
        const std::string probe =
            "(() => { const c = document.querySelector('.h-stage canvas.idle-canvas.is-live');"
            " if (!c) return null; const r = c.getBoundingClientRect();"
            " return [Math.round(r.width), Math.round(r.height)]; })()";
        nlohmann::json size;
        const bool live = wait_until(
            [&] {
                const auto answer = inspector->evaluate("game", probe, 10s);
                if (answer && answer->is_array()) size = *answer;
                return size.is_array();
            },
            60s);
        EXPECT_TRUE(live) << "her page's portrait never played her clip";
        if (!live) return std::nullopt;
        return pet_desktop::Box{0, 0, size[0].get<int>(), size[1].get<int>()};
    }

    // Runs a command in the pet page as its views do; false, with why, when it failed.
    bool invoke_in_pet(std::string_view command, const nlohmann::json& args) {
        const auto answer = inspector->evaluate("pet", invoke_script(command, args), 60s);
        EXPECT_TRUE(answer) << command << ": " << (answer ? "" : answer.error());
        return answer.has_value();
    }

    // As `measure`, and again after `long_seconds` more when asked.
    void measure_over_time(const std::string& step, std::string_view title, std::string_view floor) {
        measure(step, title, floor);
        if (long_seconds <= 0 || !wanted(step)) return;
        std::this_thread::sleep_for(std::chrono::seconds(long_seconds));
        measure(step + " +" + std::to_string(long_seconds) + " s", title, floor);
    }

    // Her pet over `trend_seconds`, one row a minute, each over the whole
    // minute before it, beside her floor over the same minute: where idle
    // work or memory that grows with time goes (which process; memory it
    // made itself or mapped files), beside how many elements her page
    // holds. Ends with what moved from minute 2 to the last one.
    void trend(pid_t program, const pet_desktop::Box& pet) {
        if (trend_seconds <= 0) return;
        if (trend_with_chat && !open_chat()) return;
        FloorBeside floor(pet, trend_seconds + 90, trend_with_chat);
        if (floor.pid() <= 0) {
            ADD_FAILURE() << "webkit_floor_bench did not start beside the trend";
            return;
        }
        // The floor's own first frame and settling are not its rest either.
        std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
        std::printf("\nher pet%s, a row a minute, her floor beside it over the same minute: minute | program %% | "
                    "web %% | all %% | program PSS (own) | web PSS (own) | all PSS (own) MB | her page's elements | "
                    "floor UI %% | floor web %% | floor all PSS (own) MB | own / floor's own | load\n",
                    trend_with_chat ? " and the chat" : "");
        std::vector<std::pair<Cost, Cost>> minutes;
        for (int minute = 1; minute * 60 <= trend_seconds; ++minute) {
            const auto costs = idle_costs({program, floor.pid()}, 60);
            const Cost& her = costs[0];
            const Cost& base = costs[1];
            const auto nodes = inspector->evaluate("pet", "document.getElementsByTagName('*').length", 10s);
            std::printf("| %d | %.1f | %.1f | %.1f | %.0f (%.0f) | %.0f (%.0f) | %.0f (%.0f) | %s | %.1f | %.1f | "
                        "%.0f (%.0f) | %.2f | %s |\n",
                        minute, her.cpu[kProgram], her.cpu[kWeb], her.cpu[kAll], her.pss[kProgram], her.anon[kProgram],
                        her.pss[kWeb], her.anon[kWeb], her.pss[kAll], her.anon[kAll], nodes ? nodes->dump().c_str() : "?",
                        base.cpu[kProgram], base.cpu[kWeb], base.pss[kAll], base.anon[kAll],
                        base.anon[kAll] > 0 ? her.anon[kAll] / base.anon[kAll] : 0.0, bench::load_average().c_str());
            std::fflush(stdout);
            minutes.emplace_back(her, base);
        }
        print_trend_summary(minutes);
    }

    static void print_trend_summary(const std::vector<std::pair<Cost, Cost>>& minutes) {
        if (minutes.size() < 3) return;
        const auto& [her2, base2] = minutes[1];
        const auto& [her, base] = minutes.back();
        double program_cpu = 0, floor_ui_cpu = 0;
        for (const auto& [h, b] : minutes) {
            program_cpu += h.cpu[kProgram];
            floor_ui_cpu += b.cpu[kProgram];
        }
        program_cpu /= double(minutes.size());
        floor_ui_cpu /= double(minutes.size());
        std::printf("\nfrom minute 2 to minute %zu: her web processes' own memory %.0f -> %.0f MB (%+.1f), the "
                    "floor's %.0f -> %.0f MB (%+.1f); at the end all own %.0f MB against the floor's %.0f (%.2f), "
                    "all PSS %.0f MB; the program %.1f %% of a core against the floor's UI process %.1f %% (%+.1f)\n",
                    minutes.size(), her2.anon[kWeb], her.anon[kWeb], her.anon[kWeb] - her2.anon[kWeb], base2.anon[kWeb],
                    base.anon[kWeb], base.anon[kWeb] - base2.anon[kWeb], her.anon[kAll], base.anon[kAll],
                    base.anon[kAll] > 0 ? her.anon[kAll] / base.anon[kAll] : 0.0, her.pss[kAll], program_cpu,
                    floor_ui_cpu, program_cpu - floor_ui_cpu);
        std::fflush(stdout);
    }

    // Opens the chat with its shortcut, as a player does, and waits for it
    // on screen at its size.
    bool open_chat() {
        if (!stage.desktop.press("ctrl+shift+Return")) {
            ADD_FAILURE() << "the chat's shortcut could not be pressed";
            return false;
        }
        const bool shown = wait_until([&] { return stage.chat_on_screen().has_value(); }, 90s);
        EXPECT_TRUE(shown) << "no chat window; events: " << stage.program->events();
        return shown;
    }

    static void print_row(const Row& r) {
        std::string web_cpu, web_pss;
        for (const auto& [cpu, pss] : r.cost.web) {
            char part[64];
            std::snprintf(part, sizeof part, "%s%.1f", web_cpu.empty() ? "" : "+", cpu);
            web_cpu += part;
            std::snprintf(part, sizeof part, "%s%.0f", web_pss.empty() ? "" : "+", pss);
            web_pss += part;
        }
        std::printf("| %s | %dx%d | %.1f | %s | %.1f | **%.1f** | %s | %.0f | %.0f |", r.step.c_str(), r.box.width,
                    r.box.height, r.cost.cpu[kProgram], web_cpu.c_str(), r.cost.cpu[kNetwork], r.cost.cpu[kAll],
                    web_pss.c_str(), r.cost.pss[kAll], r.cost.anon[kAll]);
        if (r.floor_page.empty())
            std::printf(" | | | |\n");
        else
            std::printf(" %s | %.1f | %.0f + %.0f |\n", r.floor_page.c_str(), r.floor.cpu[kAll], r.floor.pss[kProgram],
                        r.floor.pss[kWeb]);
        std::fflush(stdout);
    }
};

void print_header() {
    std::printf("\nidle %d s a step after %d s of settling, load %s\n", idle_seconds, settle_seconds,
                bench::load_average().c_str());
    std::printf("| step | window | program %% | web processes %% (busiest first) | network %% | all %% | web PSS MB | "
                "all PSS MB | all anonymous + swapped MB | floor page | floor all %% | floor PSS MB (UI + web) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|\n");
    std::fflush(stdout);
}

// The windows in the order a new player meets them: each row brings the
// program to its window and measures its steps.
struct WindowWalk {
    std::string_view name;
    std::function<void(Walk&)> steps;
};

const std::vector<WindowWalk> kWalk = {
    {"first run",
     [](Walk& w) {
         ASSERT_NO_FATAL_FAILURE(open_first_run(w.stage, w.first_run_box));
         const auto at = [&](std::string_view step) {
             const std::string name = "first run: " + std::string(step);
             if (step == "name")
                 w.measure_over_time(name, kOnboardingTitle, "still");
             else
                 w.measure(name, kOnboardingTitle, "still");
         };
         ASSERT_NO_FATAL_FAILURE(answer_the_questions(*w.stage.program, w.first_run_box, at));
         ASSERT_NO_FATAL_FAILURE(meet_the_first_character(*w.stage.program, w.first_run_box, at));
         ASSERT_NO_FATAL_FAILURE(hear_her_and_finish(w.stage, w.first_run_box, at));
         ASSERT_NO_FATAL_FAILURE(wait_for_her_arrival(w.stage));
         // The first run opens in place of the login window, so nothing
         // stands before it to compare with: what tells is its own web
         // process gone, and what is left against her pet's own rows.
         if (!w.wanted("first run: closed")) return;
         std::this_thread::sleep_for(kGiveBack - std::chrono::seconds(idle_seconds));
         w.measure_program("first run: closed +60 s");
     }},
    {"pet",
     [](Walk& w) {
         const auto pet = w.stage.shown_pet();
         w.measure("pet", shell::config::kPetWindowTitle, "her clip");
         if (w.wanted("pet")) w.trend(w.stage.program->pid(), pet);
     }},
    {"game",
     [](Walk& w) {
         w.settle_memory("game: before it opens");
         w.measure_program("game: before it opens");
         for (const auto page : {"her", "tasks", "memory", "friends", "community", "settings"}) {
             // Each page as the pet menu's entries open it.
             ASSERT_TRUE(w.invoke_in_pet("open_game", {{"page", page}}));
             ASSERT_TRUE(wait_until([&] { return w.stage.desktop.window("Tulv", w.stage.program->pid()).has_value(); },
                                    60s))
                 << "no game window on " << page;
             const std::string step = "game: " + std::string(page);
             if (std::string_view(page) == "friends")
                 w.measure_over_time(step, "Tulv", "");
             else if (std::string_view(page) == "her")
                 w.measure(step, "Tulv", "her clip", w.her_portrait());
             else
                 w.measure(step, "Tulv", "");
         }
         // The page goes with its window, often before its answer: what
         // tells is the window gone from the desktop.
         (void)w.inspector->evaluate("game", invoke_script("plugin:window|hide", nlohmann::json::object()));
         ASSERT_TRUE(wait_until([&] { return !w.stage.desktop.window("Tulv", w.stage.program->pid()).has_value(); },
                                30s))
             << "the game window stayed on the desktop";
         std::this_thread::sleep_for(kGiveBack - std::chrono::seconds(idle_seconds));
         w.measure_program("game: closed +60 s");
     }},
    {"film",
     [](Walk& w) {
         w.settle_memory("film: before it opens");
         w.measure_program("film: before it opens");
         ASSERT_TRUE(w.invoke_in_pet("play_moment", {{"film", std::string(kDevMomentId)}}));
         ASSERT_TRUE(w.stage.program->wait_logged("player", "film_ended", 120s)) << w.stage.program->events();
         std::this_thread::sleep_for(kGiveBack - std::chrono::seconds(idle_seconds));
         w.measure_program("film: closed +60 s");
     }},
};

constexpr std::string_view kBenchPlayer = "bench.window.idle@example.com";

TEST(WindowIdle, EachWindowAndStepBesideItsFloor) {
    Walk walk;
    print_header();
    // The login window is measured inside the start, before its sign-in.
    const auto prepare = [&] {
        walk.stage.program->before_sign_in = [&] {
            ASSERT_TRUE(walk.stage.program->wait_logged("app", "login_window_ready", 120s))
                << walk.stage.program->events();
            walk.measure_over_time("login", "Tulv", "lines");
        };
        // The game's progress stream and the community's square are served,
        // so each game page is measured connected, as a player has it (a
        // refused stream shows a reconnect toast and is tried again).
        add_community_page_endpoints(*walk.stage.program);
        // Her diary, her tasks and the player's devices, so that the memory,
        // tasks and her pages are measured with their lists, as a player who
        // has lived with her a while has them, not with "连接不上服务".
        // They are the account's own: it is made here, before its program
        // signs it in.
        DevService& service = walk.stage.program->service();
        (void)walk.stage.program->accounts().open_session(kBenchPlayer);
        const std::string account = walk.stage.program->player();
        walk.devices.emplace(add_device_endpoints(service));
        walk.diary.emplace(add_diary_endpoints(service));
        seed_dev_diary(*walk.diary, service, account, kDevRain);
        DevConversation conversation = walk.stage.program->conversation();
        walk.tasks.emplace(add_task_endpoints(service, conversation));
        walk.tasks->add_task(account, std::string(kDevRain), {.title = "整理照片", .group = "working", .entries = 4});
        walk.films = add_film_endpoints(service);
        walk.films->set_video(std::string(kDevMomentId), dev_film_short());
        return inspect_without_sound(walk.inspector);
    };
    ASSERT_TRUE(walk.stage.start(prepare, std::string(kBenchPlayer))) << walk.stage.failure;
    for (const auto& window : kWalk) {
        SCOPED_TRACE(window.name);
        ASSERT_NO_FATAL_FAILURE(window.steps(walk));
    }
    std::printf("\nload at the end %s\n", bench::load_average().c_str());
    print_header();
    for (const auto& row : walk.rows) Walk::print_row(row);
}

}  // namespace
}  // namespace tulv::testing

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    tulv::bench::use_this_build(TULV_SOURCE_DIR);
    tulv::testing::bench_folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--chat") tulv::testing::trend_with_chat = true;
        if (i + 1 == argc) break;
        if (arg == "--idle") tulv::testing::idle_seconds = std::max(1, std::stoi(argv[i + 1]));
        if (arg == "--settle") tulv::testing::settle_seconds = std::max(0, std::stoi(argv[i + 1]));
        if (arg == "--long") tulv::testing::long_seconds = std::max(0, std::stoi(argv[i + 1]));
        if (arg == "--trend") tulv::testing::trend_seconds = std::max(0, std::stoi(argv[i + 1]));
        if (arg == "--steps") {
            std::istringstream in(argv[i + 1]);
            for (std::string step; std::getline(in, step, ',');) tulv::testing::wanted_steps.push_back(step);
        }
    }
    return RUN_ALL_TESTS();
}
