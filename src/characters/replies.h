// The conversation's replies as the parts below the conversation reach
// them: a character's show and her removal cancel the old replies, her
// entrance opens the arrival turn, the game's outreach looks whether she is
// speaking and opens its own turn. The conversation fills it.
//
// A `HeldReplies` holds the reply queue's lock for as long as it lives (or
// works on a queue its caller already holds); every call on it is made
// under that lock. Lock order: the action lock, then the reply queue, then
// the companion state. Any thread.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace tulv::characters {

class HeldReplies {
public:
    virtual ~HeldReplies() = default;

    // Cancels every reply and clears the reply state; a failure of the
    // clearing is ignored.
    virtual Result<> cancel() = 0;
    // True when a reply plays, is prepared or waits in the queue.
    virtual bool speaking() const = 0;
    // `speaking`, or a follow-up reply is being made to come after them.
    virtual bool under_way() const = 0;
    // Starts the turn of her arrival; false when one could not start.
    virtual bool open_arrival_turn() = 0;
    // Starts the outreach turn `id`; false when one could not start.
    virtual bool open_outreach_turn(const std::string& id) = 0;
};

// The reply queue as the parts below the conversation reach it.
class ReplyQueue {
public:
    virtual ~ReplyQueue() = default;

    // Takes the reply queue's lock: waits for it and uses the queue even when
    // a failing holder poisoned it (`despite_poison`), or gives none for a
    // poisoned queue.
    virtual std::unique_ptr<HeldReplies> hold_replies(bool despite_poison) const = 0;
};

}  // namespace tulv::characters
