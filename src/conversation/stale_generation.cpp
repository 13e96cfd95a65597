#include "conversation/stale_generation.h"

#include "log/logger.h"

namespace tulv::conversation {

bool pending_reply_expired(const conversation::reply_queue::ReplyQueue& queue, const std::optional<std::string>& request_id,
                           double (*now_ms)()) {
    if (queue.active_reply_id != request_id) return false;
    if (!queue.active || !queue.active->segment.source) return false;
    const auto& expires = queue.active->segment.source->expires_at_ms;
    if (!expires) return false;
    return (now_ms ? now_ms() : log::now_millis()) > *expires;
}

}  // namespace tulv::conversation
