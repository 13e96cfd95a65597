// The program's command table and its router: every subsystem's command
// rows joined in one fixed order, and the invoke handler that the start-up
// hands the bridge.
#pragma once

#include <span>

#include "base/result.h"
#include "commands/call.h"
#include "commands/forward.h"
#include "shell/shell.h"

namespace tulv::shell {
class Bridge;
}

namespace tulv::app {

class App;

// The program's table, joined once on first use.
std::span<const commands::CommandSpec> command_table();

// `services` with every subsystem's record added (tests that call a
// handler directly make their calls' services with it).
commands::CommandServices with_contexts(App& app, commands::CommandServices services = {});

// The program's invoke handler over the whole command table; command tasks
// start through `App::spawn`.
shell::InvokeHandler command_invoke_handler(App& app, commands::CommandServices services);

// Start-up's one call: hands the bridge the command handler, so that every
// command that is not the shell's own passes the gate and the table. A table
// that lists a name twice is refused and nothing is installed: the program
// does not start with a command that could never run.
Result<> install_command_router(App& app, shell::Bridge& bridge, commands::CommandServices services);

}  // namespace tulv::app
