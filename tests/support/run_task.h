// Runs a task on an executor from a test's thread and waits for its result,
// at most 60 s (a task that does not end fails the test with an exception).
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>

#include "base/async.h"

namespace tulv::testing {

template <class T>
T run_task(Executor executor, Task<T> task) {
    auto future = asio::co_spawn(executor, std::move(task), asio::use_future);
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("the task did not end within 60 s");
    return future.get();
}

}  // namespace tulv::testing
