// The account's commands: the login window's life, the sign-ins (e-mail code,
// provider token, Google in the browser, the relay page) and sign-out.
#pragma once

#include <span>

#include "commands/forward.h"

namespace tulv::account {

// This subsystem's rows of the command table (commands/table.h).
std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::account
