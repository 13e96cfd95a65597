// The per-user install's command on PATH: `~/.local/bin/tulv`, a symbolic
// link to `program/current/tulv`, so that `tulv --uninstall` and the other
// options work from a shell as the README writes them, and go on naming the
// version an update made current. A file or link there that is not this
// link belongs to someone else (another install, a script of the player's)
// and is never replaced or removed. Blocking file work: the command line.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tulv::app {

// `<home>/.local/bin/tulv`: the folder the base directory convention gives
// a user's own programs, on PATH in most desktop sessions.
std::filesystem::path command_link_path(const std::filesystem::path& home);

// Makes `link` lead to `target` (the folder made when missing): true when
// it does now, false when something else was there and was left alone.
Result<bool> place_command_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Removes `link` when it leads to `target`: true when it was removed.
Result<bool> remove_command_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Whether `folder` is one of the entries of `path` (a PATH value).
bool on_search_path(const std::filesystem::path& folder, std::string_view path);

}  // namespace tulv::app
