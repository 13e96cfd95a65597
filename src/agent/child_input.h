// A child's standard input written by a task of its own: the consumer hands
// lines over and goes on, and learns afterwards, in the order it handed them
// over, how each write went. A child that stops reading while a long line
// fills its pipe holds up only this writer, never the consumer's deadlines
// or its stop; ending (or killing) the child fails the write that waits.
//
// Any thread may hand over and take outcomes; the writer is one task on the
// shared runtime, and `write_child_input` is its body.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/guarded.h"
#include "base/wake.h"

namespace tulv::os {
class Child;
}

namespace tulv::agent {

class ChildInput {
public:
    // `written` is called (on the writer's task) after each write, so that
    // the consumer wakes to take its outcome.
    explicit ChildInput(std::function<void()> written) : m_written(std::move(written)) {}

    // Queues the bytes behind those handed over before.
    void hand_over(std::string bytes);
    // The outcome of the oldest write that ended and was not taken yet: true
    // when all its bytes went in; none while no further write has ended.
    std::optional<bool> take_outcome();

    // The writer's side: the next bytes to write, once there are some.
    Task<std::string> next();
    void ended(bool ok);

private:
    struct Queues {
        std::deque<std::string> waiting;
        std::deque<bool> outcomes;
    };
    Guarded<Queues> m_queues;
    SinglePermit m_more;
    std::function<void()> m_written;
};

// Writes what `input` is handed, in order, until the task is aborted.
Task<void> write_child_input(std::shared_ptr<os::Child> child, std::shared_ptr<ChildInput> input);

}  // namespace tulv::agent
