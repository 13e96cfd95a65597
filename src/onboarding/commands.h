// The onboarding window's commands, as rows of the command table.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::onboarding {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::onboarding
