// Memory of the real program after a new player's first run against a
// returning player's start, with the same windows open (the pet and the
// chat).
//
// A new player signs in through the login window, answers the first run's
// questions, meets her and sees her entrance (the same pointer-driven run as
// the real-window test); the chat is opened with its shortcut and the
// program idles IDLE seconds (60 unless told by `--idle`). The program is
// then stopped and started again on the same folders, which restores the
// session and shows her at once; the chat is opened again and the program
// idles as long. For each, the PSS and anonymous memory of the program and
// of every process it started (`/proc/<pid>/smaps_rollup`), in MB (10^6
// bytes), and the share of a core each spent over the idle span. `--rounds N` (3 unless told) does it N times, each round a new
// player on a new home, and prints the medians of the lasting windows' web
// process and of all processes. `--heap` makes the pages inspectable and
// prints, at the end of each idle span, what the pet and chat pages hold in
// their script heaps by class (bench/page_heap.mjs). Run under
// `dbus-run-session` on an X display, like the real-window tests:
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/first_run_bench
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_bench.h"
#include "support/first_run.h"
#include "support/pet_stage.h"
#include "support/process_family.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace first_run;

int idle_seconds = 60;
int rounds = 3;
bool heap_summaries = false;

// What one start holds once it idled: the lasting windows' web process and
// all processes together, in MB.
struct Held {
    double web_pss = 0;
    double web_anonymous = 0;
    double all_pss = 0;
    double all_anonymous = 0;
    double web_cpu = 0;  // percent of a core over the idle span
};

bool is_web_process(const ProcessFigure& p) { return p.name.starts_with("WebKitWebProces"); }

// The processes as they stand, and each one's share of a core since
// `before` (the same processes at the idle span's start).
Held print_family(const std::string& moment, pid_t program, const std::vector<ProcessFigure>& before,
                  double seconds) {
    std::printf("\n%s\n%-18s %8s %9s %9s %7s\n", moment.c_str(), "process", "pid", "PSS MB", "anon MB", "CPU %");
    static const double ticks_per_second = double(sysconf(_SC_CLK_TCK));
    Held held;
    for (const auto& p : process_family(program)) {
        const double pss = p.pss_kb * 1.024e-3, anonymous = p.anonymous_kb * 1.024e-3;
        double cpu = 0;
        for (const auto& b : before)
            if (b.pid == p.pid && b.start_ticks == p.start_ticks)
                cpu = 100.0 * double(p.cpu_ticks - b.cpu_ticks) / ticks_per_second / seconds;
        std::printf("%-18s %8d %9.1f %9.1f", p.name.c_str(), int(p.pid), pss, anonymous);
        if (before.empty())
            std::printf(" %7s\n", "-");
        else
            std::printf(" %7.1f\n", cpu);
        if (is_web_process(p)) {
            held.web_pss += pss;
            held.web_anonymous += anonymous;
            held.web_cpu += cpu;
        }
        held.all_pss += pss;
        held.all_anonymous += anonymous;
    }
    std::printf("%-18s %8s %9.1f %9.1f\n", "all", "", held.all_pss, held.all_anonymous);
    std::fflush(stdout);
    return held;
}

// Idles, and prints what the program and its processes hold after it.
Held idle_and_print(const std::string& moment, pid_t program) {
    const auto before = process_family(program);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    return print_family(moment, program, before, spent.count());
}

// The pages' script heaps by class, through the inspector.
void print_heaps(const std::optional<PageInspector>& inspector) {
    if (!inspector) return;
    for (const char* view : {"pet", "chat"}) {
        std::printf("\nscript heap of the %s page\n", view);
        std::fflush(stdout);
        const std::string command = "node --experimental-websocket --no-warnings " TULV_SOURCE_DIR
                                    "/bench/page_heap.mjs " +
                                    inspector->address() + " " + view + " --top 20";
        if (std::system(command.c_str()) != 0) std::printf("(no heap snapshot of the %s page)\n", view);
    }
    std::fflush(stdout);
}

// Opens the chat with its shortcut once she is shown (the login and
// entrance windows, titled as the chat is, are gone by then).
void open_the_chat(const PetStage& stage) {
    (void)stage.shown_pet();
    ASSERT_TRUE(wait_until([&] { return !stage.window_box(kChatTitle).has_value(); }, 30s)) << "a window titled so stayed";
    ASSERT_EQ(std::system("xdotool key ctrl+shift+Return"), 0);
    ASSERT_TRUE(wait_until([&] { return stage.chat_on_screen().has_value(); }, 90s))
        << "no chat window; " << stage.program->events();
}

struct Round {
    Held first_run;
    Held returning;
};

// Keeps pictures of her and of the chat for a person to look at (when
// TULV_SHOTS_DIR names a folder).
void keep_shots(const PetStage& stage, const std::string& name) {
    if (const auto pet = stage.window_box(shell::config::kPetWindowTitle))
        keep_shot(stage.desktop.grab(*pet), name + "-pet");
    if (const auto chat = stage.chat_on_screen()) keep_shot(stage.desktop.grab(*chat), name + "-chat");
}

void run_round(PetStage& stage, int round, Round& out) {
    std::optional<PageInspector> inspector;
    const auto prepare = [&] { return heap_summaries ? inspect_without_sound(inspector) : without_sound(); };
    ASSERT_TRUE(stage.start(prepare, "bench.first.run@example.com")) << stage.failure;
    PetProgram& program = *stage.program;
    const std::string name = "round " + std::to_string(round) + ", ";
    pet_desktop::Box box;
    ASSERT_NO_FATAL_FAILURE(open_first_run(stage, box));
    print_family(name + "first run: at the questions", program.pid(), {}, 1);
    ASSERT_NO_FATAL_FAILURE(answer_the_questions(program, box));
    ASSERT_NO_FATAL_FAILURE(meet_the_first_character(program, box));
    ASSERT_NO_FATAL_FAILURE(hear_her_and_finish(stage, box));
    ASSERT_NO_FATAL_FAILURE(wait_for_her_arrival(stage));
    ASSERT_NO_FATAL_FAILURE(open_the_chat(stage));
    out.first_run = idle_and_print(name + "after the first run, pet and chat, idle", program.pid());
    keep_shots(stage, "first-run-round-" + std::to_string(round));
    print_heaps(inspector);

    ASSERT_EQ(program.stop(), 0);
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_NO_FATAL_FAILURE(open_the_chat(stage));
    out.returning = idle_and_print(name + "a returning player's start, pet and chat, idle", program.pid());
    keep_shots(stage, "returning-round-" + std::to_string(round));
    print_heaps(inspector);
}

void print_medians(const std::vector<Round>& done) {
    auto median_of = [&](auto pick) {
        std::vector<double> v;
        for (const auto& r : done) v.push_back(pick(r));
        return bench::median(v);
    };
    std::printf("\nmedians of %zu round(s), %d s idle, pet and chat open (MB)\n", done.size(), idle_seconds);
    std::printf("%-26s %14s %14s %7s\n", "", "after first run", "returning", "ratio");
    const auto row = [&](const char* what, auto field) {
        const double first = median_of([&](const Round& r) { return r.first_run.*field; });
        const double again = median_of([&](const Round& r) { return r.returning.*field; });
        const double ratio = median_of([&](const Round& r) { return r.first_run.*field / r.returning.*field; });
        std::printf("%-26s %14.1f %14.1f %7.2f\n", what, first, again, ratio);
    };
    row("web process PSS", &Held::web_pss);
    row("web process anonymous", &Held::web_anonymous);
    row("all processes PSS", &Held::all_pss);
    row("all processes anonymous", &Held::all_anonymous);
    row("web process CPU % (idle)", &Held::web_cpu);
    std::fflush(stdout);
}

TEST(FirstRunMemory, AfterTheFirstRunAndAtAReturningStart) {
    PetStage stage;
    std::vector<Round> done;
    for (int round = 1; round <= rounds; ++round) {
        Round figures;
        run_round(stage, round, figures);
        if (::testing::Test::HasFatalFailure()) break;
        done.push_back(figures);
        stage.program.reset();
    }
    if (!done.empty()) print_medians(done);
}

}  // namespace
}  // namespace tulv::testing

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    tulv::bench::use_this_build(TULV_SOURCE_DIR);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--heap") tulv::testing::heap_summaries = true;
        if (i + 1 >= argc) continue;
        if (arg == "--idle") tulv::testing::idle_seconds = std::stoi(argv[i + 1]);
        if (arg == "--rounds") tulv::testing::rounds = std::max(1, std::stoi(argv[i + 1]));
    }
    return RUN_ALL_TESTS();
}
