// Finding the programs the computer work starts, and the environment they
// get.
//
// `Environment` is a copy of the program's environment ("NAME=value"
// entries in their order), so that a test can hand in its own PATH and home.
// Programs are searched in the folders of PATH, split at ":"; empty and
// relative entries are skipped, since they mean the current folder, where a
// planted program would run. A hit is a regular file (links followed) that
// this user may execute.
//
// The environment each kind of child gets: a child runs as the player, so
// the player's consent to computer work is what guards the computer; these
// rules keep what the program's own environment holds in credentials away
// from children that the gateway or a plug-in author controls.
//
// - A gateway shell command (a call or a run) gets only the entries a shell
//   needs to behave: `PATH`, `HOME`, `USER`, `LOGNAME`, `SHELL`, `LANG`,
//   `LC_*`, `TZ`, `TERM`, `TMPDIR` and `DISPLAY` (`gateway_env`).
// - A coding-agent tool, the agent runtime and a plug-in get the program's
//   environment without every name that holds, in upper case, PASS, PWD,
//   TOKEN, SECRET, KEY, AUTH or CRED, or the word PAT (GITHUB_PAT, not
//   PATH), and without every value that carries a "user:password@" (a proxy
//   or database address with its password) (`shared_env`). A tool keeps the
//   variables it reads its own sign-in from; a plug-in or the runtime gets
//   its own entries on top, which replace inherited ones of the same name.
//
// In every list PATH keeps only its absolute folders, and entries without a
// name are dropped. Pure but for the file tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tulv::agent {

enum class AgentKind;

struct Environment {
    std::vector<std::string> entries;

    // The program's own environment now.
    static Environment current();
    // The value of the last entry of that name; none without one.
    std::optional<std::string> get(std::string_view name) const;
    // The home folder ($HOME); none when unset or empty.
    std::optional<std::filesystem::path> home() const;
};

// The absolute folders of a PATH value, in order.
std::vector<std::filesystem::path> path_folders(std::string_view path);

// The first folder that holds `name` as an executable regular file.
std::optional<std::filesystem::path> find_program(const std::vector<std::filesystem::path>& folders,
                                                  std::string_view name);

// The program of a command: a bare name is looked for in the folders of
// `env`'s PATH, a path must be absolute; an executable regular file.
std::optional<std::filesystem::path> resolve_program(const Environment& env, std::string_view command);
// Whether a name or a value marks a credential by the rules above.
bool secret_name(std::string_view name);
bool value_with_password(std::string_view value);

std::vector<std::string> gateway_env(const std::vector<std::string>& entries);
// The program's entries without the credentials, then `own`.
std::vector<std::string> shared_env(const std::vector<std::string>& entries,
                                    const std::vector<std::pair<std::string, std::string>>& own = {});
// A coding-agent tool's: the shared entries and the tool's own sign-in ones.
std::vector<std::string> tool_env(const std::vector<std::string>& entries, AgentKind kind);

}  // namespace tulv::agent
