// The core's side of the invoke channel: the shell's own commands
// ("plugin:<module>|<operation>": events, the application version, dragging,
// window and monitor queries), one row each of a table, answered here under
// the window permission table, every other command handed to the program's
// command handler.
// Runs on the main thread, as the shell's invoke handler.
#pragma once

#include <span>

#include "shell/config.h"
#include "shell/shell.h"

namespace tulv::shell {

// The internal command by which a page announces that its modules ran; the
// shell answers it itself and then delivers the events it held back.
inline constexpr std::string_view kReadyCommand = "plugin:event|ready";

class Bridge {
public:
    Bridge(Shell& shell, std::span<const shell::config::PermissionRule> permissions);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The program's commands (everything not starting with "plugin:").
    void set_command_handler(InvokeHandler handler);

    // Installs `handle` as the shell's invoke handler.
    void attach();
    void handle(InvokeRequest request, InvokeReply reply);

private:
    InvokeResult shell_command(const InvokeRequest& request);

    Shell& m_shell;
    std::span<const shell::config::PermissionRule> m_permissions;
    InvokeHandler m_commands;
};

}  // namespace tulv::shell
