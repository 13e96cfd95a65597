// A mutex that owns its value. When an exception leaves a scope while the
// guard is held, the value may be half-changed: the guard is then poisoned and
// later ordinary locks report it, so callers can refuse to use broken state.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"

namespace tulv {

template <class T>
class Guarded {
public:
    class Lock {
    public:
        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }
        // The value is being left in a state others must not trust.
        void poison() { m_owner->m_poisoned = true; }

        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_uncaught(other.m_uncaught) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (m_owner && std::uncaught_exceptions() > m_uncaught) m_owner->m_poisoned = true;
        }

    private:
        friend class Guarded;
        Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
            : m_owner(owner), m_lock(std::move(lock)), m_uncaught(std::uncaught_exceptions()) {}
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_uncaught;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Waits for the lock; fails when a holder left the value broken.
    Result<Lock> lock() {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_poisoned) return fail("lock poisoned");
        return Lock(this, std::move(guard));
    }

    // Waits for the lock and uses the value even when poisoned, for state
    // that stays consistent whatever a failing holder did (queues, caches).
    Lock lock_ignoring_poison() { return Lock(this, std::unique_lock<std::mutex>(m_mutex)); }

    // Never waits: nothing when the lock is held (also by this thread) or poisoned.
    std::optional<Lock> try_lock() {
        std::unique_lock<std::mutex> guard(m_mutex, std::try_to_lock);
        if (!guard.owns_lock() || m_poisoned) return std::nullopt;
        return Lock(this, std::move(guard));
    }

    bool is_poisoned() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value{};
};

}  // namespace tulv
