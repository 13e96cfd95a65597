// What an interrupted run leaves in the data folder and the next start
// removes: the atomic write's temporaries (a kill or a crash between the
// temporary's creation and its rename leaves one beside its target). Only
// files older than this process's start go: a newer one may be a write of
// this process in progress. WebKit's own folder (`work/webview`) is not
// ours and is not walked.
//
// `remove_stale_temporaries` blocks (a walk of the data folder);
// `start_temporary_clean` hands it to the blocking pool from any thread and
// logs `stale_temporaries_removed` with the count when it is done.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/async.h"
#include "log/logger.h"

namespace tulv::app {

struct TemporaryClean {
    std::size_t removed = 0;
    std::size_t failed = 0;  // found but not removable
};

TemporaryClean remove_stale_temporaries(const std::filesystem::path& root, std::filesystem::file_time_type started);

void start_temporary_clean(Executor blocking, log::Logger logger, std::filesystem::path root,
                           std::filesystem::file_time_type started);

}  // namespace tulv::app
