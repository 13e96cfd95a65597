// The exec of a restart: this process becomes a new start of the program.
// Only the three standard streams go across: every other descriptor (sockets,
// /dev/urandom, /proc and cgroup files that GLib, WebKit and the libraries
// opened without close-on-exec) would otherwise live on in the new program
// as descriptors it never opened. Main thread, after the loop and the
// runtime ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tulv::app {

// Marks every descriptor above 2 close-on-exec. They stay open until the
// exec, so a failed exec can still write its log line.
void close_descriptors_at_exec();

// Replaces the process by `program` with `arguments` (the first is argv[0])
// after `close_descriptors_at_exec`, `keep` (when given) going across too;
// returns only when the exec failed, with its errno.
int exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments, int keep = -1);

}  // namespace tulv::app
