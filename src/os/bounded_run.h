// A short program run to its end with a time bound, for the few checks that
// run where no runtime is left (the exit's program switch): standard output
// is read up to a limit, standard input and error are /dev/null, and a
// program still running at the bound is killed. Blocking; any thread that
// may block.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::os {

struct BoundedRun {
    // The exit code; none when a signal ended it.
    std::optional<int> code;
    std::string out;
};

// The error names why no answer came: the program could not start, or it
// did not end within `bound` (it is then killed and reaped).
Result<BoundedRun> run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                               std::chrono::milliseconds bound, std::size_t out_limit);

}  // namespace tulv::os
