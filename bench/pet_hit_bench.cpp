// What the pet's polling threads cost: the CPU time of `pet-hit` and
// `pet-dock-follow` (from /proc/self/task) and the X round trips of their
// pointer reads, over a span (60 s unless the first argument says other
// seconds) per case, with the pet visible and docked on the stage of the
// real-window test: the pointer still and far, still and near her, and
// moving near her (xdotool). Prints percent of one core against the 0.5 %
// aimed at, the threads' sleeps (voluntary context switches) and the round
// trips per second.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

#include "app/contexts.h"
#include "core/state.h"
#include "pet/context.h"
#include "pet/dock.h"
#include "pet/hit_test.h"
#include "pet/placement.h"
#include "pet/window_events.h"
#include "os/pointer.h"
#include "shell/pet_stage.h"

namespace {

using namespace tulv;
using namespace tulv::testing::pet_stage;
using namespace std::chrono_literals;

std::atomic<std::uint64_t> g_round_trips{0};

// The platform's pointer, counted: each read is one XQueryPointer.
struct CountedPointer final : os::Pointer {
    explicit CountedPointer(std::unique_ptr<os::Pointer> inner) : inner(std::move(inner)) {}
    Result<os::PointerReading> read() override {
        ++g_round_trips;
        return inner->read();
    }
    std::unique_ptr<os::Pointer> inner;
};

// The X pointer, each read counted.
class CountedPointers final : public os::Pointers {
public:
    Result<std::unique_ptr<os::Pointer>> open_pointer() override {
        auto inner = TRY(os::open_x_pointer());
        return std::unique_ptr<os::Pointer>(std::make_unique<CountedPointer>(std::move(inner)));
    }
};

struct ThreadUse {
    long ticks = 0;     // user + system clock ticks
    long switches = 0;  // voluntary context switches: the thread's sleeps
};

// Per thread name.
std::map<std::string, ThreadUse> thread_use() {
    std::map<std::string, ThreadUse> out;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return out;
    while (auto* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        auto& use = out[name];
        use.ticks += utime + stime;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        for (std::string row; std::getline(status, row);)
            if (row.starts_with("voluntary_ctxt_switches:")) use.switches += std::stol(row.substr(24));
    }
    closedir(tasks);
    return out;
}

void measure(const char* name, std::chrono::seconds span, const std::function<void()>& during) {
    const auto use_before = thread_use();
    const auto trips_before = g_round_trips.load();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < span) {
        if (during) during();
        pump_for(50ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto use_after = thread_use();
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const char* thread : {"pet-hit", "pet-dock-follow"}) {
        const auto before = use_before.count(thread) ? use_before.at(thread) : ThreadUse{};
        const auto after = use_after.count(thread) ? use_after.at(thread) : ThreadUse{};
        const double percent = 100.0 * (after.ticks - before.ticks) / tick / seconds;
        std::printf("%-22s %-16s %6.3f %% of one core (target 0.5 %%)%s, %.1f sleeps per second\n", name, thread,
                    percent, percent <= 0.5 ? "" : "  OVER", double(after.switches - before.switches) / seconds);
    }
    std::printf("%-22s %-16s %6.1f X round trips per second\n", name, "pointer reads",
                double(g_round_trips.load() - trips_before) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 60);
    PrivateDisplay display;
    ChildProcess compositor;
    CountedPointers pointers;
    World world(display, compositor, pointers);
    if (!world.failure.empty()) {
        std::fprintf(stderr, "no stage: %s\n", world.failure.c_str());
        return 1;
    }
    auto& app = *world.app;
    if (auto opened = open_pet_window(world); !opened) {
        std::fprintf(stderr, "pet window: %s\n", opened.error().c_str());
        return 1;
    }
    (void)core::change_state(app.core(), [](core::AppSnapshot& s) { s.overlayVisible = true; });
    (void)pet::store_hit_shape(*app.contexts().pet, "pet", {540, 640, {{240, 190, 540, 640}}});
    pet::start_pet_hit(*app.contexts().pet);
    pet::start_dock_follow(*app.contexts().pet);
    pump_for(1s);
    const auto at = world.shell->outer_position("pet").value();
    const std::string near = std::to_string(at.x + 100) + " " + std::to_string(at.y + 300);

    xdotool("mousemove 10 10");
    measure("still, far", span, {});
    xdotool("mousemove " + near);
    measure("still, near", span, {});
    bool right = false;
    measure("moving near", span, [&] {
        right = !right;
        xdotool("mousemove " + std::to_string(at.x + (right ? 140 : 60)) + " " + std::to_string(at.y + 300));
    });
    app.pet_window().stop_and_join();
    std::fflush(stdout);
    return 0;
}
