// The command layer's names for headers that only pass them around: the row
// (each subsystem's commands.h, the table), the call and a raw body (the
// commands' own declarations). Their definitions, commands/spec.h, call.h and
// args.h, pull the row machinery and its headers, which stay in .cpp files.
#pragma once

namespace tulv::commands {

struct CommandSpec;
struct Call;
struct RawBody;

}  // namespace tulv::commands
