// One value written in the background, the latest one winning: writers offer
// values without waiting, and whoever flushes writes only the latest value
// offered so far. Two writes never overlap, so an older value can never land
// after a newer one. Used for the settings file and the launch-at-login
// entry, whose writes the main thread hands off.
//
// Any thread. `offer` never waits on a write; `flush` blocks.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"

namespace tulv::settings {

template <class T>
class CoalescedWrite {
public:
    // Replaces any value not written yet.
    void offer(T value) {
        std::lock_guard lock(m_mutex);
        m_latest = std::move(value);
    }

    bool pending() {
        std::lock_guard lock(m_mutex);
        return m_latest.has_value();
    }

    // Waits for a write in progress, then writes the latest value offered
    // since. With nothing left to write, answers how the last write ended:
    // that write took every value offered before it. A failed value is not
    // kept: the next offer carries the state in force again.
    Result<> flush(const std::function<Result<>(const T&)>& write) {
        std::lock_guard writing(m_writing);
        std::optional<T> value;
        {
            std::lock_guard lock(m_mutex);
            value = std::exchange(m_latest, std::nullopt);
        }
        if (!value) return m_last;
        m_last = write(*value);
        return m_last;
    }

private:
    std::mutex m_writing;  // held through a write
    Result<> m_last;       // under m_writing
    std::mutex m_mutex;    // guards m_latest only, never held through a write
    std::optional<T> m_latest;
};

}  // namespace tulv::settings
