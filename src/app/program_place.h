// Where the running program lies, and so what the desktop's files outside
// its folder may name. Three places:
//
//   self-managed  `<data root>/program/<version>/tulv`, started through
//                 `program/current` (components/program_switch.h): the
//                 per-user install, which owns its menu entry and names the
//                 link, so that an update never leaves an entry behind.
//   package       `<prefix>/lib/tulv/tulv` with `<prefix>/bin/tulv` leading
//                 to it (the Debian package's /usr/lib/tulv/tulv): the
//                 package manager owns the menu entry and the link scheme's
//                 handler; what the program writes names `<prefix>/bin/tulv`.
//   plain folder  anywhere else (a build tree, an unpacked release): nothing
//                 keeps the program there, so it writes no entry that would
//                 outlive the folder.
//
// Pure path work with a few file-system queries; any thread.
#pragma once

#include <filesystem>

namespace tulv::app {

enum class ProgramPlace { self_managed, package, plain_folder };

struct RunningProgram {
    ProgramPlace place = ProgramPlace::plain_folder;
    // What an entry outside the program's folder names to start it: the
    // `current` link's program, the package's `<prefix>/bin/tulv`, or (in a
    // plain folder) the program itself.
    std::filesystem::path start;
};

// `executable` resolved, as /proc/self/exe gives it.
RunningProgram running_program(const std::filesystem::path& data_root, const std::filesystem::path& executable);

}  // namespace tulv::app
