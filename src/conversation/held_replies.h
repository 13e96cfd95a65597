// The reply queue as the parts below the conversation hold it
// (characters/replies.h): `QueueReplies` works on a queue its caller holds,
// `hold_replies` takes the queue's lock itself and keeps it until dropped.
#pragma once

#include <memory>
#include <string>

#include "characters/replies.h"
#include "conversation/reply_queue.h"

namespace tulv::conversation {

struct Context;

class QueueReplies : public characters::HeldReplies {
public:
    // The caller holds `queue` for as long as this lives.
    QueueReplies(Context& ctx, reply_queue::ReplyQueue& queue) : m_ctx(ctx), m_queue(queue) {}

    Result<> cancel() override;
    bool speaking() const override;
    bool under_way() const override;
    bool open_arrival_turn() override;
    bool open_outreach_turn(const std::string& id) override;

private:
    Context& m_ctx;
    reply_queue::ReplyQueue& m_queue;
};

// The reply queue of `app` held; none for a poisoned queue unless
// `despite_poison`.
std::unique_ptr<characters::HeldReplies> hold_replies(Context& ctx, bool despite_poison);

}  // namespace tulv::conversation
