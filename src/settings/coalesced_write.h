// One value written in the background, the latest one winning: writers offer
// values without waiting, and whoever flushes writes only the latest value
// offered so far. Two writes never overlap, so an older value can never land
// after a newer one. Used for the settings file and the launch-at-login
// entry, whose writes the main thread hands off.
//
// Any thread. `offer` never waits on a write; `flush` blocks.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "base/guarded.h"
#include "base/result.h"

namespace tulv::settings {

template <class T>
class CoalescedWrite {
public:
    // Replaces any value not written yet.
    void offer(T value) {
        *m_latest.lock_ignoring_poison() = std::move(value);
    }

    bool pending() {
        return m_latest.lock_ignoring_poison()->has_value();
    }

    // Waits for a write in progress, then writes the latest value offered
    // since. With nothing left to write, answers how the last write ended:
    // that write took every value offered before it. A failed value is not
    // kept: the next offer carries the state in force again.
    Result<> flush(const std::function<Result<>(const T&)>& write) {
        auto last = m_last.lock_ignoring_poison();
        auto value = std::exchange(*m_latest.lock_ignoring_poison(), std::nullopt);
        if (!value) return *last;
        *last = write(*value);
        return *last;
    }

private:
    Guarded<Result<>> m_last;             // held through a write
    Guarded<std::optional<T>> m_latest;  // never held through a write
};

}  // namespace tulv::settings
