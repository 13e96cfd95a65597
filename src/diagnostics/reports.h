// The pages' reports about themselves: the first portrait and the first frame
// after launch, frame statistics, and stalls of a page's main thread. Each
// answers at once; the log event with the display situation is written on
// the blocking pool. A report that does not qualify (a window that does not
// count, a second launch report, a value out of range) is dropped without a
// word and still answered null.
//
// Main thread (the commands run in place); the events are written elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "diagnostics/perf.h"

namespace tulv::diagnostics {
struct Context;
}

namespace tulv::diagnostics::reports {

// `launch.her_portrait`, counted from the window "pet" only.
void portrait_shown(Context& ctx, std::string_view label);
// `launch.first_frame`, counted from "pet", "login" and "onboarding", which
// share one flag: only the first of them is logged.
void first_frame(Context& ctx, std::string_view label);
// Adds a page's frame statistics to the current window ("无法记录性能采样。"
// when its lock is poisoned).
Result<> add_window_sample(Context& ctx, const perf::WindowSample& sample);
// Counts a stall of 250 to 30000 ms and logs `perf.hang` ("无法记录卡顿。"
// when the window's lock is poisoned).
Result<> hang(Context& ctx, std::string_view label, double duration_ms, const std::optional<std::string>& context);

// The display situation now, for a report's event: the monitors as the loop
// last listed them, so a report never waits for the main thread, which may
// be the one that is stalled. Any thread but the main one.
perf::DisplayFacts display_facts_now(const Context& ctx);

}  // namespace tulv::diagnostics::reports
