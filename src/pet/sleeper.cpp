#include "pet/sleeper.h"

namespace tulv::pet {

bool Sleeper::sleep_for(std::chrono::steady_clock::duration span) {
    std::unique_lock lock(m_mutex);
    return !m_stop.wait_for(lock, span, [this] { return m_stopped; });
}

bool Sleeper::wait_until(const std::function<bool()>& done) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || done(); });
    return !m_stopped || done();
}

void Sleeper::notify() {
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

void Sleeper::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_stop.notify_all();
    m_changed.notify_all();
}

bool Sleeper::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

}  // namespace tulv::pet
