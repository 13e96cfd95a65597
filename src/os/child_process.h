// Programs the companion starts and owns: the local speech engine, shell
// commands and coding agents of the computer work, plug-ins.
//
// Nothing a child starts may outlive it, nor the child this program. Each
// child therefore runs below a keeper of its own: a small process forked from
// this one (it runs nothing but system calls and never execs) that is a
// child subreaper, so whatever the child starts stays below the keeper even
// after setsid and a double fork. The keeper watches the child and a
// lifeline, a pipe whose only writing end this program holds. When the child
// ends, when its handle asks (`kill`, a dropped handle) or when this program
// is gone however it ended (even by SIGKILL the system closes the lifeline),
// the keeper kills every process below it, round by round until none is
// left, reaps them and ends the way the child ended. The child itself dies
// with its keeper (PR_SET_PDEATHSIG), should the keeper be killed. A keeper
// leads a process group of its own, and so does its child, so a terminal's
// signals to this program's group reach neither.
//
// The keeper is this program's child and is held by a process descriptor
// (pidfd) from the moment it exists, never by a bare process id that the
// system could hand to a stranger once it is gone; the exit status seen
// through it is the child's.
//
// Standard input, output and error are pipes read and written on the shared
// runtime (or /dev/null, or the program's own). SIGPIPE is back to its
// default in the child, whatever this program does with it, so a child whose
// reader went away ends as a command line would.
//
// `kill` lets go of the lifeline and returns at once; whoever awaits `wait`
// reaps the keeper once everything below it ended. A handle dropped before
// its keeper was reaped does the same and leaves the reaping to the runtime:
// no zombie stays behind.
//
// Threads: `spawn` and `kill` from any thread (neither waits); the awaitable
// calls on the runtime, at most one reader per stream and one `wait`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"

namespace tulv::os {

enum class Stdio { pipe, null, inherit };
enum class StdStream { out, err };

struct ChildOptions {
    // A full path: nothing is looked up on PATH.
    std::filesystem::path program;
    // The arguments after the program's own name.
    std::vector<std::string> args;
    // Where the child starts; none: this program's working folder.
    std::optional<std::filesystem::path> working_dir;
    // "NAME=value" entries; none: this program's environment.
    std::optional<std::vector<std::string>> environment;
    // Added to the child's scheduling niceness (positive: it yields to the
    // program); none keeps the program's.
    std::optional<int> nice;
    Stdio in = Stdio::pipe;
    Stdio out = Stdio::pipe;
    Stdio err = Stdio::pipe;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
    bool success() const { return code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// What went wrong with a child's streams or its end, for callers that
// answer each in their own words.
enum class ChildError {
    // A stream passed the reader's limit.
    output_too_long,
    // A stream is not a pipe or its read failed.
    read_failed,
    // Waiting for the child's end failed.
    wait_failed,
    // The child's end could not be collected.
    reap_failed,
};

template <class T>
using ChildResult = KindedResult<T, ChildError>;

class Child {
public:
    virtual ~Child() = default;

    // Writes all bytes to the child's standard input.
    virtual Task<Result<>> write_stdin(std::string bytes) = 0;
    // Closes the child's standard input: it reads end of file.
    virtual void close_stdin() = 0;
    // Reads standard output (error) to its end; fails once it passes
    // `limit` bytes, leaving the rest unread.
    virtual Task<ChildResult<std::string>> read_stdout(std::size_t limit) = 0;
    virtual Task<ChildResult<std::string>> read_stderr(std::size_t limit) = 0;
    // The next bytes of standard output (error) as they arrive, at most
    // `max` of them; empty at the end of the stream.
    virtual Task<Result<std::string>> read_some(StdStream stream, std::size_t max) = 0;
    // Whether the child has ended, without waiting and without reaping it.
    virtual bool has_ended() = 0;
    // Waits until the child and everything it started ended, and reaps it.
    // A second call answers the same status.
    virtual Task<ChildResult<ExitStatus>> wait() = 0;
    // Ends the child and everything it started (SIGKILL); returns at once.
    // Does nothing once the child was reaped.
    virtual void kill() = 0;
};

// Starts children; the program's one forks a keeper, tests give a fake.
class ChildSpawner {
public:
    virtual ~ChildSpawner() = default;
    virtual Result<std::unique_ptr<Child>> spawn(const ChildOptions& options) = 0;
};

// Keeper and child on the runtime's executor (the pipes and the reaping run
// there). `spawn` returns once the child's exec succeeded or failed.
std::unique_ptr<ChildSpawner> posix_spawner(Executor executor);

// What a child gave back when it ran to its end.
struct Finished {
    ExitStatus status;
    std::string out;
    std::string err;
};

// The failure of a read that passed its limit.
inline constexpr std::string_view kChildOutputTooLong = "程序的输出超过限制。";

// Writes `input` and closes standard input while reading output and error
// (each up to `limit` bytes; beyond it the child is killed and the call
// fails), then waits for the child. All three streams must be pipes.
Task<ChildResult<Finished>> run_to_end(Child& child, std::string input, std::size_t limit);
// The same with a limit of its own for standard error.
Task<ChildResult<Finished>> run_to_end(Child& child, std::string input, std::size_t out_limit, std::size_t err_limit);

}  // namespace tulv::os
