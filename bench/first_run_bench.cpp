// Memory of the real program after a new player's first run against a
// returning player's start, with the same windows open (the pet).
//
// A new player signs in through the login window, answers the first run's
// questions, meets her and sees her entrance (the same pointer-driven run as
// the real-window test), then the program idles IDLE seconds (60 unless
// told by `--idle`); the program is stopped and started again on the same
// folders, which restores the session and shows her at once, and idles as
// long. For each, the PSS and anonymous memory of the program and of every
// process it started (`/proc/<pid>/smaps_rollup`), in MB (10^6 bytes).
// Run under `dbus-run-session` on an X display, like the real-window tests:
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/first_run_bench
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/first_run.h"
#include "support/pet_stage.h"
#include "support/process_family.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace first_run;

int idle_seconds = 60;

void print_family(const char* moment, pid_t program) {
    std::printf("\n%s\n%-18s %8s %9s %9s\n", moment, "process", "pid", "PSS MB", "anon MB");
    long long pss = 0;
    long long anonymous = 0;
    for (const auto& p : process_family(program)) {
        std::printf("%-18s %8d %9.1f %9.1f\n", p.name.c_str(), int(p.pid), p.pss_kb * 1.024e-3,
                    p.anonymous_kb * 1.024e-3);
        pss += p.pss_kb;
        anonymous += p.anonymous_kb;
    }
    std::printf("%-18s %8s %9.1f %9.1f\n", "all", "", pss * 1.024e-3, anonymous * 1.024e-3);
    std::fflush(stdout);
}

void idle() { std::this_thread::sleep_for(std::chrono::seconds(idle_seconds)); }

TEST(FirstRunMemory, AfterTheFirstRunAndAtAReturningStart) {
    PetStage stage;
    ASSERT_TRUE(stage.start([] { return without_sound(); }, "bench.first.run@example.com")) << stage.failure;
    PetProgram& program = *stage.program;
    pet_desktop::Box box;
    ASSERT_NO_FATAL_FAILURE(open_first_run(stage, box));
    print_family("first run: at the questions", program.pid());
    ASSERT_NO_FATAL_FAILURE(answer_the_questions(program, box));
    ASSERT_NO_FATAL_FAILURE(meet_the_first_character(program, box));
    ASSERT_NO_FATAL_FAILURE(hear_her_and_finish(stage, box));
    ASSERT_NO_FATAL_FAILURE(wait_for_her_arrival(stage));
    (void)stage.shown_pet();
    idle();
    print_family("after the first run, idle", program.pid());

    ASSERT_EQ(program.stop(), 0);
    const auto started = program.start();
    ASSERT_TRUE(started) << started.error();
    (void)stage.shown_pet();
    idle();
    print_family("a returning player's start, idle", program.pid());
}

}  // namespace
}  // namespace tulv::testing

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--idle") == 0) tulv::testing::idle_seconds = std::stoi(argv[i + 1]);
    return RUN_ALL_TESTS();
}
