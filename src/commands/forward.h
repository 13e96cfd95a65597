// The command row's name for headers that only pass rows around (each
// subsystem's commands.h, the table): its definition, commands/spec.h, pulls
// the row machinery and its headers, which stay in .cpp files.
#pragma once

namespace tulv::commands {

struct CommandSpec;

}  // namespace tulv::commands
