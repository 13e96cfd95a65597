// A run of the built-in agent, from the checks of its id and model token to
// the removal of its run folder: the agent runtime installed when it is
// missing, the run's task folder, a run folder of its own under the data
// folder with the patch file that points the runtime at the gateway's model
// endpoint, the agent home shared by all runs, the plug-ins handed over, and
// the session (session.h). Folders are made private to the user (0700).
// Inside the run's task; file work on the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include "agent/computer.h"

namespace tulv::agent {

inline constexpr std::string_view kRuntimeFolder = "work/app/vuravirode";
inline constexpr std::string_view kModelPlaceholder = "{{MODEL_BASE_URL}}";

// Non-empty, of ASCII letters, digits, "-" and "_" only: it names a folder.
bool is_run_folder_name(std::string_view id);

// The patch template with every placeholder replaced by the model address
// (the gateway's base address followed directly by "/api/workspace/model").
std::string fill_patch(std::string_view patch, std::string_view gateway);

// The run's closing text.
Task<std::string> builtin_agent_run(HostPtr host, Assigned run);

}  // namespace tulv::agent
