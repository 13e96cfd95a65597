// The template part of fake_http.h: running one task to its end on this thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "base/async.h"

namespace tulv::testing {

// One context per calling thread, kept for the thread's life: the pool thread
// that posts a task's last completion may still be waking the context after
// its run() has returned, so a context made per call could be destroyed under
// it.
inline asio::io_context& task_context() {
    thread_local asio::io_context io;
    return io;
}

template <class T>
T run_task(Task<T> task) {
    auto& io = task_context();
    io.restart();
    auto future = asio::co_spawn(io, std::move(task), asio::use_future);
    io.run();
    return future.get();
}

}  // namespace tulv::testing
