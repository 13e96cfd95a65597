// The one way a test waits for something another thread, process or the main
// loop brings about: look, and between two looks take one step, until the
// condition holds or the limit passes.
#pragma once

#include <chrono>
#include <functional>

namespace tulv::testing {

// The step between two looks when nothing better is known: a short sleep.
void sleep_a_little();

// Asks `done` once per step and never again once it held: a condition that
// reads something changing (a menu being rebuilt, a reply over the bus) may
// say otherwise a moment later, and a wait that asked again would report a
// met condition as a failure. Answers whether it held before `limit`.
// `step` runs between two looks: a test on the main loop turns the loop,
// one waiting on a notifier waits on it; without one, a short sleep.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                const std::function<void()>& step = sleep_a_little);

}  // namespace tulv::testing
