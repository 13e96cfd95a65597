#include "conversation/reply_queue.h"

namespace tulv::conversation::reply_queue {

Result<> push_reply_segment(ReplyQueue& queue, std::string text, ReplySegment segment, bool observation) {
    if (queue.pending_count() >= kQueueLimit) return fail(std::string(kQueueFull));
    queue.waiting.push_back(WaitingEntry{std::move(text), std::move(segment), observation});
    return {};
}

std::vector<ReplySegment> take_failed_exchange(ReplyQueue& queue, const ReplySegment& failed) {
    std::vector<ReplySegment> removed;
    if (!failed.source) return removed;
    const auto& exchange = failed.source->exchange_id;
    std::deque<WaitingEntry> kept;
    for (auto& entry : queue.waiting) {
        const auto& s = entry.segment;
        if (s.source && s.source->exchange_id == exchange && !s.prepared) removed.push_back(std::move(entry.segment));
        else kept.push_back(std::move(entry));
    }
    queue.waiting = std::move(kept);
    return removed;
}

}  // namespace tulv::conversation::reply_queue
