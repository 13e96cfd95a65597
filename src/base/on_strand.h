// Awaiting a coroutine on a strand of its own, with the awaiting task's
// abort carried over. Includes the full Asio: for .cpp files only.
#pragma once

#include <boost/asio.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/async.h"

namespace tulv {

// Runs `task` on `strand` and awaits its value; an abort of the awaiting task
// reaches `task` on `strand`.
//
// Not a plain `co_await co_spawn(strand, task, use_awaitable)`: Asio 1.81
// carries the awaiting task's cancellation over by posting an emit of a
// signal that it frees as soon as `task` has ended, so an abort that lands
// while `task` ends is emitted on freed memory. Here the posted emit shares
// the signal, and finds `task` ended by a mark set on the strand.
template <class T, class Strand>
Task<T> await_on_strand(Strand strand, Task<T> task) {
    static_assert(!std::is_void_v<T>, "a task of a value");
    struct Link {
        asio::cancellation_signal signal;
        bool ended = false;  // on the strand
    };
    auto link = std::make_shared<Link>();
    auto run = [](Task<T> task, std::shared_ptr<Link> link) -> Task<T> {
        struct Ended {
            Link& link;
            ~Ended() { link.ended = true; }
        } ended{*link};
        co_return co_await std::move(task);
    };
    // The awaiting task's slot: the await below is bound to the link's, and
    // Asio clears this one when that await completes.
    const auto state = co_await asio::this_coro::cancellation_state;
    auto caller = state.slot();
    if (caller.is_connected())
        caller.assign([link, strand](asio::cancellation_type type) {
            asio::dispatch(strand, [link, type] {
                if (!link->ended) link->signal.emit(type);
            });
        });
    co_return co_await asio::co_spawn(strand, run(std::move(task), link),
                                      asio::bind_cancellation_slot(link->signal.slot(), asio::use_awaitable));
}

}  // namespace tulv
