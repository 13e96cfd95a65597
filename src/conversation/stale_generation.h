// Whether a finished video generation came too late: its reply is still the
// active one of the reply queue and has passed its expiry time. The caller
// holds the queue's lock; reads the wall clock at most once.
#pragma once

#include <optional>
#include <string>

#include "conversation/reply_queue.h"

namespace tulv::conversation {

bool pending_reply_expired(const conversation::reply_queue::ReplyQueue& queue, const std::optional<std::string>& request_id,
                           double (*now_ms)() = nullptr);

}  // namespace tulv::conversation
