#include "components/components.h"

#include <boost/asio.hpp>
#include <memory>

#include "base/runtime.h"

namespace tulv::components {

namespace {

ComponentsWiring with_runtime_sleep(ComponentsWiring wiring) {
    if (!wiring.waits) wiring.waits = std::make_shared<RuntimeWaits>();
    return wiring;
}

}  // namespace

Task<void> RuntimeWaits::sleep(std::chrono::steady_clock::duration duration) const { return sleep_for(duration); }

Task<Result<>> BlankUpdateSteps::forced_windows() { co_return Result<>{}; }

Task<void> BlankUpdateSteps::sleep(std::chrono::steady_clock::duration duration) { return sleep_for(duration); }

Components::Components(ComponentsWiring wiring, UpdateWiring update_wiring)
    : m_wiring(with_runtime_sleep(std::move(wiring))), m_update_wiring(std::move(update_wiring)) {}

void Components::cleanup_pending() { m_cleanup_pending.store(true); }

void Components::cleanup_done() {
    m_cleanup_pending.store(false);
    m_cleanup_wake.notify_all();
}

Task<bool> Components::wait_for_cleanup(std::chrono::steady_clock::duration limit) {
    if (!m_cleanup_pending.load()) co_return true;
    const auto ticket = m_cleanup_wake.listen(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_cleanup_pending.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return false;
        co_await ticket->wait(deadline - now);
    }
    co_return true;
}

}  // namespace tulv::components
