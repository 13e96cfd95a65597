// One run of the built-in agent runtime, from its start to its hand-in: the
// runtime started as a child of its own (`node` with the package's script,
// "--profile acp", the run's patch file; the filtered environment with the
// run's model token in TULV_RUN_TOKEN and the agent home in DSH_HOME), the
// exchange of acp_exchange.h over its standard streams, the transcript
// reported every 2 s up to the report cut, and the hand-in at the end.
//
// Limits: until the prompt is written, 90 s (`ComputerTimes::ready_limit`);
// the prompt itself has none. A stop asked by the gateway cancels a prompt
// under way and ends the runtime 2 s later (`cancel_grace`) unless it ended
// first; before the prompt it ends the runtime at once. A refused report
// ends it too. The runtime is ended with its whole process group in every
// case, success included.
//
// The runtime's input is written by a task of its own (child_input.h): a
// runtime that stops reading while a prompt larger than its pipe goes in
// holds up that writer only, and the limits, the reports and a stop still
// get through; the kill at their end fails the write that waits.
//
// The model token goes into the child's environment and nowhere else: not
// the transcript, not the log.
//
// Runs inside the run's task; the stream readers and the writer are tasks of
// their own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/agent_package.h"
#include "agent/computer.h"

namespace tulv::agent {

struct SessionInput {
    AgentPackage package;
    // The run's task folder: the child's working folder and the session's.
    std::filesystem::path folder;
    std::filesystem::path patch;
    std::filesystem::path home;
    std::string token;
    std::vector<McpServer> mcp_servers;
};

// The run's closing text: "exit {code}", with ", not handed in: {error}"
// when the hand-in failed, or the text of `fail_run` when the runtime did not
// start.
Task<std::string> vuravirode_session(HostPtr host, std::shared_ptr<const Assigned> run, SessionInput input);

}  // namespace tulv::agent
