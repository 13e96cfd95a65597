// What the program's global shortcuts do once pressed: switch full
// click-through, show or hide the character, summon her to speak first
// (quiet mode ends, then a summon turn), or start a screen capture. Each is
// one small handler of the shortcut table (setup.h); a failure is logged as
// `shortcut_failed`.
//
// Main thread: the handlers run there, as the shortcut facility calls them;
// the summon's file write (ending quiet mode) and the turn go to the
// blocking pool, the capture to the runtime.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "capture/session.h"

namespace tulv::app {
class App;
}

namespace tulv::app::shortcut_presses {

inline constexpr std::string_view kBusy = "角色正忙，请稍后再呼唤。";
using capture::CaptureMode;

void press_click_through(App& app);
void press_toggle_character(App& app);
void press_summon(App& app);
void press_capture(App& app);

// The summon after the character was shown: quiet mode ends when a period is
// stored, then a summon turn is asked for. Blocking (the settings file).
Result<> end_quiet_and_summon(App& app);

}  // namespace tulv::app::shortcut_presses
