// A lock with one holder (or a given number of holders at once) that a task
// waits for without blocking its thread: downloads and window opens that must
// not overlap wait their turn as suspended coroutines, so the runtime's few
// workers stay free; plug-in probes take one of a few places. Waiters are
// served first come, first served. The holder gives it back when its `Held`
// ends (also when the task is aborted or an exception leaves it). An aborted
// wait takes nothing.
//
// Any thread and any task; the lock must outlive every waiter.
#pragma once

#include <cstddef>
#include <memory>

#include "base/async.h"

namespace tulv {

class AsyncLock {
public:
    explicit AsyncLock(Executor executor, std::size_t holders = 1);
    ~AsyncLock();
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    class Held {
    public:
        explicit Held(AsyncLock* owner) : m_owner(owner) {}
        Held(Held&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (m_owner) m_owner->release();
        }

    private:
        AsyncLock* m_owner;
    };

    // Waits until this task holds the lock.
    Task<Held> lock();
    // True while some task holds it (the tests' sequence point).
    bool is_held() const;
    // How many hold it now.
    int holders() const;

    struct Impl;

private:
    void release();
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tulv
