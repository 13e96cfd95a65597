// The computer work's command: `computer_agents`, the detected agents for
// the game window (a stored detection, or a new one on request).
#pragma once

#include <span>

namespace tulv::commands {
struct CommandSpec;
}

namespace tulv::agent {

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::agent
