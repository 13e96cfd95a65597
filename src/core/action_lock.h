// The application's action lock: whoever decides that the character starts
// something (a typed message or a picked answer, a summon, an arrival or an
// entrance, an outreach, taking her off the desktop) holds it from its checks
// to the start, so that no other such start slips in between a check and
// the start it allowed. It stands first in the lock order: action, reply
// queue, turn slot, companion state, delivery records. Holders wait on
// nothing but those locks (and, for the outreach gate, one short reading of
// the player's presence). Any thread, the main thread included.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tulv::core {

// Hears, on the waiting thread, each time a taker finds the lock held and is
// about to wait: the sequence point of the tests that race two starts.
class ActionContention {
public:
    virtual ~ActionContention() = default;
    virtual void contended() = 0;
};

class ActionLock {
public:
    // `contention`, where given, hears every wait for the lock; shared, as
    // a taker may still wait while its giver goes.
    explicit ActionLock(std::shared_ptr<ActionContention> contention = nullptr)
        : m_contention(std::move(contention)) {}
    ActionLock(const ActionLock&) = delete;
    ActionLock& operator=(const ActionLock&) = delete;

    // Waits while another holder has it. A holder that ended by an
    // exception released it on the way out: there is nothing to poison.
    std::unique_lock<std::mutex> lock();

private:
    const std::shared_ptr<ActionContention> m_contention;
    // Guards no value: it serialises the starts, each from its checks to the start.
    std::mutex m_mutex;
};

}  // namespace tulv::core
