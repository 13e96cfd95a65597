#include "conversation/held_replies.h"

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "conversation/turn_runner.h"

namespace tulv::conversation {
namespace {

class LockedReplies final : public QueueReplies {
public:
    explicit LockedReplies(Context& ctx, Guarded<reply_queue::ReplyQueue>::Lock lock)
        : QueueReplies(ctx, *lock), m_lock(std::move(lock)) {}

private:
    Guarded<reply_queue::ReplyQueue>::Lock m_lock;
};

}  // namespace

Result<> QueueReplies::cancel() {
    auto& conversation = m_ctx.conversation;
    TRY(conversation.replies().cancel_reply_queue(m_queue));
    (void)clear_reply_state(conversation.turn_slot(), conversation.turn_counter(), conversation.companion());
    return {};
}

bool QueueReplies::speaking() const {
    const auto& q = m_queue;
    return q.active || q.active_reply_id || !q.waiting.empty() || q.pending_request;
}

bool QueueReplies::under_way() const { return speaking() || m_queue.later; }

bool QueueReplies::open_arrival_turn() {
    return turn_runner::update_companion_state(m_ctx, turn_opener::Arrival{});
}

bool QueueReplies::open_outreach_turn(const std::string& id) {
    return turn_runner::update_companion_state(m_ctx, turn_opener::Outreach{id});
}

std::unique_ptr<characters::HeldReplies> hold_replies(Context& ctx, bool despite_poison) {
    auto& queue = ctx.conversation.replies().reply_queue();
    if (despite_poison) return std::make_unique<LockedReplies>(ctx, queue.lock_ignoring_poison());
    auto held = queue.lock();
    if (!held) return nullptr;
    return std::make_unique<LockedReplies>(ctx, std::move(*held));
}

}  // namespace tulv::conversation
