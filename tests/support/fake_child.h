// A stand-in for starting programs: it records what was asked and gives
// children whose output and end the test scripts. A child set to hang ends
// only when it is killed, as a stuck engine would.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "os/child_process.h"

namespace tulv::testing {

struct FakeChildScript {
    std::string out;
    std::string err;
    os::ExitStatus status{0, std::nullopt};
    // Ends only by `kill` (with SIGKILL's status).
    bool hang = false;
    // The spawn itself fails with this text.
    std::optional<std::string> refuse;
};

// What one fake child saw.
struct FakeChildRecord {
    os::ChildOptions options;
    std::string input;
    std::atomic<bool> stdin_closed{false};
    std::atomic<int> kills{0};
    std::atomic<bool> reaped{false};
};

class FakeSpawner final : public os::ChildSpawner {
public:
    explicit FakeSpawner(Executor executor) : m_executor(std::move(executor)) {}

    // The script of the next children, in order; afterwards a child that
    // prints nothing and exits 0.
    void queue(FakeChildScript script);
    Result<std::unique_ptr<os::Child>> spawn(const os::ChildOptions& options) override;
    // The children started so far, in order.
    std::vector<std::shared_ptr<FakeChildRecord>> records() const;

private:
    Executor m_executor;
    mutable std::mutex m_mutex;
    std::vector<FakeChildScript> m_scripts;
    std::vector<std::shared_ptr<FakeChildRecord>> m_records;
};

}  // namespace tulv::testing
