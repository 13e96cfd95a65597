// A child's output streams as the computer work reads them: standard output
// (and, for a shell, standard error) cut into lines (agent_lines.h) and
// passed to their one consumer through a queue of at most 64 lines, which
// throttles the readers, and through them the child's pipes, while the
// consumer is busy; and the last 4096 bytes of standard error, kept for the
// run's error text. Reader tasks on the shared runtime; the queue is shared
// with the consumer's task.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "base/wake.h"

namespace tulv::os {
class Child;
enum class StdStream;
}  // namespace tulv::os

namespace tulv::agent {

inline constexpr std::size_t kQueueLines = 64;
inline constexpr std::size_t kStderrTail = 4'096;

struct LineQueue {
    struct Contents {
        std::deque<std::string> lines;
        // Readers still running; the queue has ended once none is and it is empty.
        int readers = 0;
    };
    Guarded<Contents> contents;
    // Signalled when a line arrives or a reader ends; the consumer may
    // signal it too for wake-ups of its own.
    SinglePermit arrived;
    SinglePermit room;

    // The next line, when one waits; `ended` tells whether none ever will.
    std::optional<std::string> pop(bool& ended);
    // After the readers were aborted: one waiting for room must see it to
    // notice its abort.
    void release_readers() { room.signal(); }
};

// Reads one stream of the child into the queue until it ends, then counts
// itself out of the queue's readers.
Task<void> read_agent_lines(std::shared_ptr<os::Child> child, os::StdStream stream, std::shared_ptr<LineQueue> queue);

// The last 4096 bytes of the child's standard error, to its end, decoded
// with invalid bytes replaced.
Task<std::string> read_stderr_tail(std::shared_ptr<os::Child> child);

// The error tail read by a task of its own, for a caller that takes it once
// the child has ended. The tail counts only when the stream came to its end:
// the task's signal, not its finished state, tells so, since a waiter woken
// by the signal may resume before the task has wound down.
class StderrTail {
public:
    StderrTail() = default;
    StderrTail(Executor executor, std::shared_ptr<os::Child> child, std::string name);

    // The tail, waiting up to `limit` for the stream's end; empty when the
    // stream did not end in time or could not be read. Stops the reader.
    Task<std::string> take(std::chrono::steady_clock::duration limit);

private:
    struct Kept {
        std::string text;
        SinglePermit ended;
    };
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
    TaskHandle m_reader;
};

}  // namespace tulv::agent
