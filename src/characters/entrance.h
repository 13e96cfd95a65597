// The character's entrance: the pet hides its character (`hold_entrance`),
// a transparent window over the pet's display plays her arrival while the
// conversation asks for her first line (`run_entrance`), and the entrance
// ends (`end_entrance`: window gone, flag down, the pet shows her again)
// when the page closes it, when its line has been said, on a failure, or
// when the watchdog finds it stuck. Every failure on the way is quiet: the
// entrance ends and the arrival line is still requested, so she always
// greets the player.
//
// Threads: `end_entrance`, `emit_entrance_cue` and `close_entrance_window`
// run on the main thread; `post_end_entrance` may be called from any thread
// (it carries the end there). The tasks run on the shared runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/async.h"
#include "base/result.h"
#include "characters/entrance_state.h"
#include "log/logger.h"
#include "shell/screen.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::entrance {

inline constexpr std::string_view kNoCharacter = "还没有选人物。";
inline constexpr std::string_view kNoDisplay = "没有可用的屏幕。";
inline constexpr std::string_view kTextsNotReady = "登场文案还没有就绪。";
inline constexpr std::string_view kNoCompositor = "没有窗口合成器，登场动画无法显示。";
inline constexpr std::string_view kSkipKey = "onboarding.skip";

// The display nearest to the centre of the pet's box, physical pixels; the
// first listed wins a tie. None for an empty list.
const shell::Monitor* entrance_display(std::span<const shell::Monitor> monitors, double box_x, double box_y,
                                        double box_width, double box_height);

// The stage geometry on `display` for a character box in physical pixels:
// the display's logical size, her box relative to it, and her feet.
struct StageGeometry {
    double width = 0;
    double height = 0;
    StageRect her;
    double foot = 0;
};
StageGeometry stage_geometry(const shell::Monitor& display, double box_x, double box_y, double box_width,
                             double box_height);

// Hides the pet's character and waits until the pet confirms or 800 ms have
// passed; the hold flag stays up either way.
Task<void> hold_entrance(characters::Context* ctx);

// The entrance task: opens the entrance window (or fails quietly) and
// requests the arrival line.
Task<void> run_entrance(characters::Context* ctx, EntranceSource source, std::optional<std::string> bond);

// Ends whatever entrance exists; the pet is cued "show" in any case.
void end_entrance(characters::Context& ctx);
void post_end_entrance(characters::Context& ctx);
// Ends the entrance whose window has this label, if it is the current one.
void end_entrance_with_label(characters::Context& ctx, std::string_view label);

// One line of the entrance module's log.
void log_entrance(characters::Context& ctx, log::LogLevel level, std::string_view event, nlohmann::json data);
// "entrance-cue" {"cue"} to the pet; a failure is logged.
void emit_entrance_cue(characters::Context& ctx, std::string_view cue);
// An event to one existing window: "窗口不存在。" when it does not exist.
Result<> emit_to_window(characters::Context& ctx, const std::string& label, std::string_view event, std::string payload);
void close_entrance_window(characters::Context& ctx, std::uint64_t id);

// Logs that no arrival line comes and settles the claim (ending a folded
// entrance). Any thread.
void log_arrival_skipped(characters::Context& ctx, std::string_view reason);
// The arrival turn is over without a line to wait for. Any thread.
void release_arrival_entrance(characters::Context& ctx);
// While the hold flag is up, at most 120 s: a line is not said over the
// entrance's performance.
Task<void> wait_while_holding(characters::Context& ctx);

}  // namespace tulv::characters::entrance
