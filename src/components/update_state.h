// The program update's shared state, one per process: the version staged
// last, the release that waits for the exit to switch to it, the last
// progress the forced-update window was told, and the flags of the flow
// (a release waits, the exit is for the update, a flow runs, forced mode).
// Locks are held only to copy in or out; the flags are atomic. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/record.h"
#include "components/release.h"

namespace tulv::components {

struct UpdateProgress {
    std::string stage;
    std::uint8_t percent = 0;
    bool operator==(const UpdateProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdateProgress, (), (stage, percent))

// A verified archive in `work/app/update` and the release it is.
struct StagedRelease {
    Release release;
    std::filesystem::path archive;
    std::string sha256;
};

struct UpdateState {
    Guarded<std::optional<std::string>> installed_version;
    Guarded<std::optional<StagedRelease>> staged;
    Guarded<std::optional<UpdateProgress>> progress;
    std::atomic<bool> ready{false};
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> flow_running{false};
    // Forced mode: set once, never cleared in the process; the invoke gate
    // then admits only its update list.
    std::atomic<bool> installing{false};
    // "这个安装方式不能自动更新。" was logged in this run.
    std::atomic<bool> not_self_managed_logged{false};
    // The last offered version that was not newer than the running one, as
    // it was logged; the releases that failed their switch, as said.
    Guarded<std::string> not_newer_said;
    Guarded<std::vector<std::string>> failed_said;
};

}  // namespace tulv::components
