#include "core/action_lock.h"

namespace tulv::core {

std::unique_lock<std::mutex> ActionLock::lock() {
    std::unique_lock held(m_mutex, std::try_to_lock);
    if (held) return held;
    if (m_contention) m_contention->contended();
    held.lock();
    return held;
}

}  // namespace tulv::core
