// Work that the main thread answers later through a callback (a dialog, the
// clipboard read back), awaited by a task: the work starts on the main
// thread, the task sleeps until the callback ran. Any task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/main_call.h"
#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/wake.h"
#include "shell/loop.h"

namespace tulv::shell {

// The callback's value; "窗口操作没有完成。" when it did not come within
// `limit` (none waits until it comes: a dialog the player keeps open).
template <class T>
Task<Result<T>> main_answer(shell::Loop& shell, std::function<void(std::function<void(Result<T>)>)> start,
                            std::optional<std::chrono::steady_clock::duration> limit) {
    struct Slot {
        Guarded<std::optional<Result<T>>> value;
        WakeAll wake;
    };
    auto slot = std::make_shared<Slot>();
    auto ticket = slot->wake.listen(co_await asio::this_coro::executor);
    shell.post_to_main([slot, start = std::move(start)] {
        start([slot](Result<T> value) {
            {
                auto held = slot->value.lock_ignoring_poison();
                if (!*held) *held = std::move(value);
            }
            slot->wake.notify_all();
        });
    });
    (void)co_await ticket->wait(limit);
    auto held = slot->value.lock_ignoring_poison();
    if (!*held) co_return fail(std::string(kMainThreadSilent));
    co_return std::move(**held);
}

}  // namespace tulv::shell
