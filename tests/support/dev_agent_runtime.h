// The stand-in for the built-in agent's runtime component: `node`, a
// regular-file wrapper that runs Debian's node, the ACP agent of
// support/mcp/fake_acp_agent.cjs at the package's script path, a patch
// template with the model address's placeholder twice, and a receipt naming
// version "0.0.0-dev". Laid out in a folder for the session's tests, or
// zipped, signed and published by the development service, which the
// program then installs as it would the real one. Any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "support/dev_service_components.h"

namespace tulv::testing {

inline constexpr std::string_view kDevAgentVersion = "0.0.0-dev";
inline constexpr std::string_view kDevAgentPatch =
    "model:\n  base_url: {{MODEL_BASE_URL}}\n  fallback: \"{{MODEL_BASE_URL}}\"\n";

std::vector<DevArchiveFile> dev_agent_runtime_files();

Result<> write_dev_agent_runtime(const std::filesystem::path& folder);

// Publishes the runtime as the kind "vuravirode"; `work` holds the archive
// while it is made.
Result<> publish_dev_agent_runtime(DevComponents& components, const std::filesystem::path& work);

}  // namespace tulv::testing
