// A run the gateway assigned, from its start to its hand-in: the checks
// against the player's settings, the start of a shell command (`/bin/sh -c`
// in the home folder) or a coding-agent tool in its task folder, the output
// pump that reports the output every 2 s and stops the run when the gateway
// asks, and the final hand-in with its retries. Every run ends with a closing
// text, which is logged. One task per run on the shared runtime, beside the
// beat; at most one run is in progress.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/computer.h"
#include "agent/records.h"
#include "os/child_process.h"

namespace tulv::agent {

inline constexpr std::size_t kOutputLimit = 67'108'864;
inline constexpr int kHandInTries = 30;
inline constexpr std::string_view kOffsetOutOfRange = "offset out of range";

using ReportOutcome = std::expected<Report, net::service_call::ServiceFailure>;

// One report of `output` from `offset`. The output is the caller's and must
// live until the report is answered.
Task<ReportOutcome> report_run_output(HostPtr host, std::shared_ptr<const Assigned> run, std::string_view output,
                                      std::uint64_t offset, bool final, int exit, std::string error);

// The final report, in pieces where the output is large, tried 30 times.
Task<Result<>> hand_in_retry(HostPtr host, std::shared_ptr<const Assigned> run, std::string_view output,
                             std::uint64_t offset, int exit, std::string error);

// The closing text of a run that was handed in, or not.
std::string closing_text(int exit, const Result<>& handed_in);

// The run's task folder: the gateway's, or a new one named after the title,
// which the next report tells the gateway. Blocking work on the pool.
Task<Result<std::filesystem::path>> make_task_folder(HostPtr host, std::shared_ptr<const Assigned> run);

// Hands in a run that ended before its agent ran; the closing text.
Task<std::string> fail_run(HostPtr host, std::shared_ptr<const Assigned> run, std::string message);

struct PumpResult {
    std::string output;
    std::uint64_t offset = 0;
    // The pump ended the child: the gateway's stop, a refused report or the
    // output limit.
    bool stopped = false;
};

// Reads the child's streams as lines into the output and reports it until
// the streams end, or until the third report time at which the child is
// seen ended (a grandchild may hold the streams open).
Task<PumpResult> hand_in_run(HostPtr host, std::shared_ptr<const Assigned> run, std::shared_ptr<os::Child> child,
                             std::vector<os::StdStream> streams);

// A child's exit code: -1 when it could not be waited for, 128 and the
// signal's number when a signal ended it.
int exit_code(const os::ChildResult<os::ExitStatus>& status);

// The arguments of a coding-agent tool after its leading ones.
std::vector<std::string> tool_arguments(AgentKind kind, const std::optional<std::string>& resume);

// Carries the run out, logs its start and end, clears the current run and
// wakes the beat.
Task<void> track_agent_run(HostPtr host, Assigned run);

}  // namespace tulv::agent
