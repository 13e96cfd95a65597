// The installed built-in agent runtime: its program, script and patch
// template, each a regular file (not a folder, not a link) in the component
// folder, and the `dsh` version its receipt names. Blocking (file reads).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tulv::agent {

struct AgentPackage {
    std::filesystem::path node;
    std::filesystem::path script;
    std::filesystem::path patch;
    std::string dsh;
};

// The package in a component folder, when it is complete.
std::optional<AgentPackage> package_in(const std::filesystem::path& folder);

}  // namespace tulv::agent
