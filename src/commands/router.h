// The command router: the program's invoke handler. Every command a page
// invokes passes the invoke gate, is found in the command table by its exact
// name, and runs in place (inside this call, on the main thread, answered
// before it returns) or as a task on the shared runtime (answered when the
// task ends). An unknown name is answered "Command {name} not found"; the
// router writes no log of its own and keeps no state between invocations.
//
// The shell's own commands ("plugin:…") are the bridge's and never come here.
//
// Threads: `invoke` runs on the main thread, one invocation at a time.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/runtime.h"
#include "commands/call.h"
#include "commands/spec.h"
#include "shell/pages.h"

namespace tulv::shell {
class Bridge;
}

namespace tulv::commands {

std::string unknown_command_text(std::string_view command);

class CommandRouter {
public:
    CommandRouter(std::span<const CommandSpec> table, CommandServices services, Spawn spawn);
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    // The gate, then the router.
    void invoke(shell::InvokeRequest request, shell::InvokeReply reply);

    // An admitted invocation: false (and nothing answered) when the name is no
    // command; true when the command answered, failed or went to a task.
    bool route(shell::InvokeRequest& request, shell::InvokeReply& reply);

    std::span<const CommandSpec> table() const { return m_table; }

private:
    std::span<const CommandSpec> m_table;
    std::shared_ptr<const CommandServices> m_services;
    Spawn m_spawn;
};

// An invoke handler over `table`, which must outlive it.
shell::InvokeHandler command_invoke_handler(std::span<const CommandSpec> table,
                                            CommandServices services, Spawn spawn);

}  // namespace tulv::commands
