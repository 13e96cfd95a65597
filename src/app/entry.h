// The program's entry: runs the application and, when start-up fails, records
// `startup_failed` in the log and prints "Tulv failed to start: <error>".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tulv::app {

// Runs the whole application; returns only when start-up failed, with the
// sentence of the failing step.
using RunApp = std::function<std::string()>;
using DataDir = std::function<std::filesystem::path()>;

inline constexpr int kStartupFailedStatus = 1;

// Returns the process's exit status: only reached after a failed start, and
// then non-zero so that scripts and service managers see the failure.
int program_entry(const RunApp& run_app, const DataDir& data_dir);

}  // namespace tulv::app
