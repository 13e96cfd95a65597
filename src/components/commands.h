// The component commands: `install_component` (the game and chat windows
// install a component and wait for it: null, or the install's failure text)
// and `component_status` (any window: the kind's last progress record, or
// "ready"/"idle" from its folder when no install reported in this run). The
// status command runs as a task: its folder check must not stop the main
// thread on a slow disk.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "commands/forward.h"
#include "components/kind.h"
#include "components/progress.h"

namespace tulv::commands {
class Payload;
}
namespace tulv::components {
struct Context;
}

namespace tulv::components {

// A `kind` argument: "voice" or "vuravirode", or the one-key object form
// whose value is null; anything else is an argument error.
Result<ComponentKind> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<ComponentKind>);
constexpr std::string_view argument_type_label(std::type_identity<ComponentKind>) { return "string (ComponentKind)"; }

// The answer of `component_status`, read on the blocking pool's side.
ComponentProgress component_status(Context& ctx, ComponentKind kind);

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::components
