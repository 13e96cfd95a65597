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
// A child that the gateway or a plug-in author controls gets the environment
// without the variables whose names, in upper case, contain KEY, PASSWORD,
// SECRET or TOKEN (`filter_child_env`); a gateway shell command also loses
// the handles to the user's credential agents. Coding-agent tools keep the
// whole environment: they need their own keys. Pure but for the file tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tulv::agent {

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

// The entries a plug-in or the agent runtime may inherit.
std::vector<std::string> filter_child_env(const std::vector<std::string>& entries);
// The entries of a plug-in or the agent runtime: the filtered ones, then
// their own (which replace inherited ones of the same name), with PATH
// keeping only its absolute folders.
std::vector<std::string> own_child_env(const std::vector<std::string>& entries,
                                       const std::vector<std::pair<std::string, std::string>>& own);
// The program of a command: a bare name is looked for in the folders of
// `env`'s PATH, a path must be absolute; an executable regular file.
std::optional<std::filesystem::path> resolve_program(const Environment& env, std::string_view command);
// The entries a gateway shell command inherits: the filtered ones without
// SSH_AUTH_SOCK and GPG_AGENT_INFO.
std::vector<std::string> gateway_command_env(const std::vector<std::string>& entries);

}  // namespace tulv::agent
