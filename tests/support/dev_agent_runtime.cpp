#include "support/dev_agent_runtime.h"

#include "base/read_file.h"

namespace tulv::testing {

std::vector<DevArchiveFile> dev_agent_runtime_files() {
    const auto script = read_file(std::filesystem::path(TULV_TEST_MCP_DIR) / "fake_acp_agent.cjs");
    return {
        {"node", "#!/bin/sh\nexec " TULV_TEST_NODE " \"$@\"\n", 0755, false},
        {"app/node_modules/@deepseek-ai/dsh/lib/bin.js", script.value_or("process.exit(9);\n"), 0644, false},
        {"patch.yml", std::string(kDevAgentPatch), 0644, false},
        {"receipt.json", R"({"dsh":")" + std::string(kDevAgentVersion) + R"("})", 0644, false},
    };
}

Result<> write_dev_agent_runtime(const std::filesystem::path& folder) {
    return write_dev_tree(folder, dev_agent_runtime_files());
}

Result<> publish_dev_agent_runtime(DevComponents& components, const std::filesystem::path& work) {
    auto archive = TRY(make_dev_archive(work, dev_agent_runtime_files()));
    components.publish("vuravirode", std::string(kDevAgentVersion), archive);
    return {};
}

}  // namespace tulv::testing
