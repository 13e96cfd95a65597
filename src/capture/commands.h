// The capture windows' and pins' commands: the five small ones of a capture
// window (texts, ready, sync, remember, cancel) run in place on the main
// thread; the four outputs run as tasks (outputs.h, pins.h); the pin
// window's four run in place (pins.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "base/result.h"
#include "commands/forward.h"

namespace tulv::capture {

// The catalogue texts of the player's locale whose keys begin "capture.".
Result<nlohmann::json> capture_texts(const commands::Call& call);
Result<> capture_ready(const commands::Call& call);
Result<> capture_sync(const commands::Call& call, nlohmann::json state);
Result<> capture_remember(const commands::Call& call, double x, double y, double width, double height);
Result<> capture_cancel(const commands::Call& call);

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::capture
