#include "agent/computer.h"

#include <algorithm>
#include <functional>

#include "base/runtime.h"
#include "os/child_process.h"

namespace tulv::agent {

void Computer::record_run_child(std::string_view run_id, std::shared_ptr<os::Child> child) {
    auto locked = current.lock();
    if (locked && **locked && (**locked)->run_id == run_id) (**locked)->child = std::move(child);
}

void Computer::end_calls() {
    // Copies first: a kill never runs under a lock another task may wait for.
    std::vector<std::shared_ptr<os::Child>> children;
    if (auto locked = calls.lock())
        for (const auto& [id, child] : **locked)
            if (child) children.push_back(child);
    for (const auto& child : children) child->kill();
}

void Computer::end_children() {
    std::shared_ptr<os::Child> run;
    if (auto locked = current.lock(); locked && **locked) run = (**locked)->child;
    if (run) run->kill();
    end_calls();
}

Task<WaitEnd> RealWaits::beat_wait(SinglePermit& wake, Clock::duration limit) { return wake.wait(limit); }

Task<void> RealWaits::deadline_sleep(Clock::duration limit) { return sleep_for(limit); }

Task<bool> computer_allowed(const ComputerHost& host) {
    co_return co_await host.player->computer_allowed();
}

bool is_offered(const std::vector<std::string>& offered, std::string_view name) {
    return std::find(offered.begin(), offered.end(), name) != offered.end();
}

Task<Result<std::string>> read_device_id(HostPtr host) {
    Result<std::string> id = fail("");
    std::function<void()> read = [&] { id = host->service->device_id(); };
    co_await run_blocking(host->blocking, std::move(read));
    co_return id;
}

}  // namespace tulv::agent
