// The screenshot tool's start on two 3840 × 2160 monitors, from the capture
// key to the frozen screens: the key pressed through XTest (as xdotool
// would), then the program's own path: the key grab, the grab of both
// monitors, the capture windows and their pages, shown once each page says it
// is ready. The screens stand still from the moment the grab shows the
// pictures it holds over them ("screens frozen"), before the pictures reach
// the pages. Printed per step as the time since the key, over rounds (10
// unless the first argument says otherwise): the first round alone (the web
// process starts then), then the median and the slowest of the others. The
// target is 300 ms to both screens frozen. Runs on the stage of the capture
// test (capture_stage.h), 4K outputs of the dummy driver, without a
// compositor; each round ends through `close_capture_window`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/contexts.h"
#include "capture/context.h"
#include "capture/session.h"
#include "shell/capture_stage.h"

// XTest's header names Xlib's Bool and Status, which the stage's headers
// undefine; both are int.
#define Bool int
#define Status int
#include <X11/extensions/XTest.h>
#undef Status
#undef Bool
#include <X11/keysym.h>

namespace {

using namespace tulv;
using namespace tulv::testing::capture_stage;
using tulv::testing::pet_stage::pump_until;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSteps[] = {"screens frozen", "screens grabbed", "windows made", "pages ready", "windows shown"};
constexpr std::size_t kStepCount = std::size(kSteps);

std::vector<std::string> capture_windows(shell::Shell& shell) {
    std::vector<std::string> out;
    for (const auto& label : shell.window_labels())
        if (label.starts_with("capture-")) out.push_back(label);
    return out;
}

// The frozen pictures the grab shows over the displays: mapped
// override-redirect windows of a whole 4K output (the server has painted a
// window's background by the time it answers that it is mapped).
std::size_t frozen_screens(::Display* x) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    std::size_t out = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.width == 3840 && a.height == 2160)
            ++out;
    }
    if (children) XFree(children);
    return out;
}

void press_capture_key(::Display* x) {
    const KeyCode keys[] = {XKeysymToKeycode(x, XK_Control_L), XKeysymToKeycode(x, XK_Alt_L), XKeysymToKeycode(x, XK_x)};
    for (const auto key : keys) XTestFakeKeyEvent(x, key, True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) XTestFakeKeyEvent(x, *key, False, CurrentTime);
    XFlush(x);
}

// One round: milliseconds from the key to each step; none when a step did
// not come within 30 s.
std::optional<std::vector<double>> one_round(CaptureWorld& stage) {
    auto& app = *stage.world.app;
    auto& shell = *stage.world.shell;
    const std::function<bool()> steps[] = {
        [&] { return frozen_screens(stage.world.x) == 2; },
        [&] {
            auto session = app.capture().session.lock();
            return session && **session && !(**session)->screens.empty();
        },
        [&] { return capture_windows(shell).size() == 2; },
        [&] {
            auto session = app.capture().session.lock();
            return session && **session && (**session)->ready >= 2;
        },
        [&] {
            const auto labels = capture_windows(shell);
            return labels.size() == 2 && std::ranges::all_of(labels, [&](const std::string& label) {
                       return shell.is_visible(label).value_or(false);
                   });
        },
    };
    std::vector<double> at;
    const auto start = Clock::now();
    press_capture_key(stage.world.x);
    for (const auto& step : steps) {
        if (!pump_until(step, 30s)) return std::nullopt;
        at.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    capture::close_capture_window(*app.contexts().capture);
    if (!pump_until([&] { return !app.core().capture_in_progress && capture_windows(shell).empty(); }, 30s))
        return std::nullopt;
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    static tulv::testing::PrivateDisplay display;
    static tulv::testing::ChildProcess compositor;
    auto* stage = new CaptureWorld(display, compositor, Outputs{3840, 2160, 3840, 2160});
    if (!stage->world.failure.empty()) {
        std::fprintf(stderr, "no stage: %s\n", stage->world.failure.c_str());
        return 1;
    }
    // As in the capture test: no window here is transparent.
    if (compositor.pid > 0) {
        kill(compositor.pid, SIGTERM);
        waitpid(compositor.pid, nullptr, 0);
        compositor.pid = 0;
    }
    std::printf("monitors: %zu\n", stage->world.shell->monitors().size());
    std::vector<std::vector<double>> all;
    for (int round = 0; round < rounds; ++round) {
        auto at = one_round(*stage);
        if (!at) {
            std::fprintf(stderr, "round %d: a step did not come within 30 s\n", round + 1);
            return 1;
        }
        all.push_back(std::move(*at));
    }
    std::printf("%-16s %10s %10s %10s   (ms since the key; %d rounds)\n", "step", "first", "median", "slowest",
                rounds);
    for (std::size_t step = 0; step < kStepCount; ++step) {
        std::vector<double> later;
        for (std::size_t round = 1; round < all.size(); ++round) later.push_back(all[round][step]);
        std::ranges::sort(later);
        std::printf("%-16s %10.1f %10.1f %10.1f\n", kSteps[step], all[0][step], later[later.size() / 2], later.back());
    }
    // The stage is left to the process's end, as in the test; the display
    // server ends with its record.
    return 0;
}
