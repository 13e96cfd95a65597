// The video-reply queue: the reply being made or played, the replies waiting
// behind it (at most 16 counting the active one) and what the generation and
// playback code keep beside them. Plain data and the operations that need
// nothing but the queue; the caller holds the queue's lock (the first lock of
// the conversation's order: reply queue, turn slot, companion state, delivery
// records).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.h"
#include "conversation/delivery_records.h"
#include "conversation/turn_events.h"
#include "net/video_job_body.h"
#include "base/result.h"

namespace tulv::conversation::reply_queue {

using conversation::ReplySource;

inline constexpr std::size_t kQueueLimit = 16;
inline constexpr std::string_view kQueueFull = "视频回复队列已满，请等当前回复播放后再试。";

// The clip the pet shows: what the companion state holds as `clip`.
struct Clip {
    std::string request_id;
    std::string path;
    std::string stream;
    std::string label;
    bool operator==(const Clip&) const = default;
};

// The delivery diagnostics' own record of one reply (the grant it was opened
// under), carried here without being looked into.
struct DiagnosticsGrant {
    virtual ~DiagnosticsGrant() = default;
};

// What the delivery diagnostics need to report one reply: its context (the
// trigger by name, reply_trigger_text) and the grant it was opened under.
struct ReplyDiagnostics : net::video_job::DiagnosticContext {
    std::shared_ptr<const DiagnosticsGrant> consent;
};

// The turn a reply answers: its id (the request id announced with
// "turn-opened") and when it started.
struct Parent {
    std::string turn_id;
    std::chrono::steady_clock::time_point started;
};

// A video made in advance (a later action): its request id, the idempotency
// key of its job and the request it was made with, asked for again as it was
// (the service answers a known key with the job it already made).
struct PreparedRequest {
    std::string request_id;
    std::string idempotency_key;
    net::video_job::VideoRequest request;
};

// One video reply: everything its generation needs.
struct ReplySegment {
    std::optional<ReplySource> source;
    std::optional<Parent> parent;
    std::optional<std::string> delivery_id;
    std::optional<ReplyDiagnostics> diagnostics;
    std::optional<PreparedRequest> prepared;
    std::optional<conversation::turn_events::Delivery> card;
    std::optional<conversation::turn_events::LaterPose> pose_later;
    std::chrono::steady_clock::time_point enqueued_at;
};

struct WaitingEntry {
    std::string text;
    ReplySegment segment;
    bool observation = false;
};

struct ActiveSegment {
    ReplySegment segment;
    bool observation = false;
};

// The later action whose video is being prepared, with its task. The
// request id tells the task whether the slot is still its own when its video
// is made: a cancel in between may already have emptied or refilled it.
struct LaterPreparation {
    std::string character_id;
    std::string action;
    TaskHandle task;
    std::string request_id;
};

struct ReplyQueue {
    std::optional<ActiveSegment> active;
    std::deque<WaitingEntry> waiting;
    // A reply counts as active exactly while this is set.
    std::optional<std::string> active_reply_id;
    bool started = false;
    std::optional<Clip> fallback_clip;
    // The idempotency key of the video request in flight.
    std::optional<std::string> pending_request;
    std::optional<LaterPreparation> later;
    TaskHandle generation;

    // Waiting entries plus one for an active reply.
    std::size_t pending_count() const { return waiting.size() + (active_reply_id ? 1 : 0); }
};

// Appends a waiting entry, or refuses when 16 replies wait or are active.
Result<> push_reply_segment(ReplyQueue& queue, std::string text, ReplySegment segment, bool observation);

// After `failed` failed: takes out the waiting segments of its exchange that
// carry no prepared video, in queue order. Nothing without a source.
std::vector<ReplySegment> take_failed_exchange(ReplyQueue& queue, const ReplySegment& failed);

}  // namespace tulv::conversation::reply_queue
