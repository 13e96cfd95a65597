// Whole-file replacement of state files: the content goes to a temporary file
// beside the target (".<name>.<pid>.<n>.<random>.tmp", mode 0600, created
// exclusively), is flushed to disk, and is renamed over the target; then the
// folder is flushed too, so that the rename itself survives a crash. A reader
// or the next start sees the old or the new content, never a half-written
// file. Writers in several threads or processes never share a temporary: the
// name holds the process id, a number no other write of this process takes,
// and random bits. The error is the system's own text; callers turn it into
// their sentence.
//
// Blocking: the blocking form may not run on the main thread while its loop
// runs (checked in builds with assertions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/fd.h"
#include "base/result.h"

namespace tulv {

inline constexpr unsigned kPrivateFileMode = 0600;

// Blocking form: blocking-pool work and threads that may block. `mode` is
// the new file's permission bits (a file the user shares with other
// programs keeps the mode it had).
Result<> atomic_write_file(const std::filesystem::path& target, std::string_view content,
                           unsigned mode = kPrivateFileMode);

// Awaited form: every file step runs on the blocking pool behind `pool`.
Task<Result<>> write_file_atomic(Executor pool, std::filesystem::path target, std::string content);

// The temporary's name for a target, write number and random bits (exposed
// for tests).
std::string atomic_temp_name(const std::filesystem::path& target, std::uint64_t write_number, std::uint32_t random);

// Whether a file name is one `atomic_temp_name` makes: the start-up removes
// such files that an interrupted write left behind.
bool is_atomic_temp_name(std::string_view name);

// A file written in pieces and replaced whole: the pieces go to the
// temporary beside the target (mode 0600), `commit` flushes it and renames it
// over the target. Dropped without a commit, the temporary is removed and the
// target is as it was. Blocking, like the blocking form; one thread at a time.
class AtomicFile {
public:
    // Creates missing folders and the temporary.
    static Result<AtomicFile> create(const std::filesystem::path& target);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    Result<> write(std::string_view bytes);
    // After a commit (failed or not) the object is spent.
    Result<> commit();
    const std::filesystem::path& target() const { return m_target; }

private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, UniqueFd fd);
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    UniqueFd m_fd;
};

}  // namespace tulv
