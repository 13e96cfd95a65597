// The conversation's replies: the video-reply queue and the delivery records,
// each behind its own lock, and the operations on them that reach beyond the
// queue: delivery state changes, segment dispatch, the pending-count
// publication and the queue cancellation. `Replies` is owned by the
// application object; what it needs of the rest of the program comes in
// through small seams so it runs without the application:
// - `Companion`: the members of the companion state that replies read and
//   write, changed through the companion's change sequence;
// - `EmitEvent`: events to the windows;
// - `ReplyEffects`: the video generation, the reply stream, the film window,
//   later actions and the idle pose;
// - `DeliveryDiagnostics`: the delivery diagnostics of video replies;
// - `Clocks`: wall clock, monotonic clock and id maker, fixed by tests.
// Each is held by reference: its owner outlives the replies.
// Lock order: the reply queue (held by the callers of every operation that
// takes a `ReplyQueue&`), then the companion state, then the delivery
// records. Any thread; nothing here waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <atomic>

#include "conversation/turn_slot.h"
#include "log/logger.h"
#include "conversation/delivery.h"
#include "conversation/reply_queue.h"
#include "base/runtime.h"
#include "base/guarded.h"
#include "base/result.h"

namespace tulv::conversation {

using reply_queue::Clip;
using reply_queue::ReplyDiagnostics;
using reply_queue::ReplyQueue;
using reply_queue::ReplySegment;
using conversation::DeliveryState;

inline constexpr std::string_view kStateBroken = "状态异常。";
inline constexpr std::string_view kCompanionNotUpdated = "无法更新陪伴状态。";
inline constexpr std::string_view kNoExchange = "回复缺少所属交流，无法生成视频。";
inline constexpr std::string_view kWaitingMessage = "正在等待新片段，当前视频持续播放。";
inline constexpr std::string_view kCancelReason = "mode_config_or_character_changed";

enum class Phase { idle, generating, ready, failed };

// The members of the companion state that the reply code reads and writes.
struct CompanionReplyState {
    std::optional<std::string> character_id;
    Phase phase = Phase::idle;
    std::string request_id;
    Clip clip;
    std::optional<double> latency_ms;
    std::optional<std::string> error;
    std::string message;
    std::uint64_t reply_pending = 0;
    std::optional<std::string> reply_request_id;
    std::vector<std::string> reply_options;
    std::optional<std::string> pending_action;
    bool chat_busy = false;
    // Read only: the pet window's visibility and the character's pauses.
    bool overlay_visible = false;
    bool frozen = false;
    bool quiet = false;
};

class Companion {
public:
    virtual ~Companion() = default;
    // A copy of the members; fails when the companion-state lock is poisoned.
    virtual Result<CompanionReplyState> read() = 0;
    // The companion's change sequence: `apply` runs under the lock and says
    // whether it changed anything; when it did, the idle clip is picked and
    // the revision grows by one, and the snapshot is published after the lock
    // is released. Fails when the lock is poisoned.
    virtual Result<bool> update(const std::function<bool(CompanionReplyState&)>& apply) = 0;

    // `update` with a change that always counts.
    Result<> change(const std::function<void(CompanionReplyState&)>& apply);

    // The player moved on: the answer options on offer, if any, are
    // withdrawn (nothing is published when there were none).
    Result<bool> withdraw_reply_options();
};

// Emits an event to the window with that label, or to every window.
using EmitEvent =
    std::function<Result<>(std::string_view event, const nlohmann::json& payload, std::optional<std::string> window)>;

// What a reply does beyond the queue and its records: its video's
// generation and stream, the film window, the said report, the later pose or
// action, the idle pose.
class ReplyEffects {
public:
    virtual ~ReplyEffects() = default;
    // Starts the video generation of a dispatched segment under its request id.
    virtual TaskHandle start_generation(ReplySegment segment, std::string request_id) = 0;
    // Stops the active reply's video stream (the queue is locked).
    virtual void stop_reply_stream(ReplyQueue& queue) = 0;
    virtual void close_film() = 0;
    // Stops a finished reply's stream at the service (any thread, no wait).
    virtual void release_reply_stream(std::string stream_key) = 0;
    // Reports the exchange's line as said; its error text stops nothing.
    virtual Result<> reply_said(const std::string& exchange_id) = 0;
    // Starts the change to another idle pose after a line: a text reply's at
    // once, a video reply's once the pet reports it played (no wait).
    virtual void start_pose_change(const conversation::turn_events::LaterPose& pose) = 0;
    // Starts preparing a later action's video (the queue is locked).
    virtual void prepare_later_action(ReplyQueue& queue, const conversation::ReplySource& source,
                                      const conversation::turn_events::LaterAction& later) = 0;
    virtual void rotate_idle_pose() = 0;
};

// The delivery diagnostics of video replies.
class DeliveryDiagnostics {
public:
    virtual ~DeliveryDiagnostics() = default;
    // The diagnostics context of a new video reply: none without the
    // player's consent, an error text when the consent cannot be read.
    virtual Result<std::optional<ReplyDiagnostics>> diagnostics_context(const std::string& exchange_id,
                                                                        const std::string& delivery_id) = 0;
    virtual void record_diagnostic(const ReplyDiagnostics& context, std::string_view character_id,
                                   std::string_view exchange_id, DeliveryState state,
                                   std::optional<std::string_view> stage, std::optional<std::string_view> reason) = 0;
    // Whether a video reply's diagnostics context may go with its video
    // request: the player's delivery-diagnostics consent still belongs to
    // the signed-in account.
    virtual bool delivery_consent_matches(const ReplyDiagnostics& context) = 0;
};

class Clocks {
public:
    virtual ~Clocks() = default;
    // Milliseconds since 1970, for observation expiry.
    virtual double wall_ms() = 0;
    virtual std::chrono::steady_clock::time_point monotonic() = 0;
    // A new time-ordered id of 32 hex digits.
    virtual std::string new_id() = 0;
};

// The real clocks and ids.
class SystemClocks final : public Clocks {
public:
    double wall_ms() override;
    std::chrono::steady_clock::time_point monotonic() override;
    std::string new_id() override;
};

class Replies {
public:
    Replies(log::Logger logger, Companion& companion, EmitEvent emit, ReplyEffects& effects,
            DeliveryDiagnostics& diagnostics, Clocks& clocks);
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;

    Guarded<ReplyQueue>& reply_queue() { return m_queue; }
    Guarded<std::vector<delivery::DeliveryRecord>>& deliveries() { return m_deliveries; }

    // Applies one change to the delivery record of that id; a missing id or
    // record and a change the state machine forbids are ignored silently, so
    // late reports (a finish after a cancellation) change nothing.
    void report_delivery_state(const std::optional<std::string>& delivery_id,
                               const std::optional<ReplyDiagnostics>& diagnostics, DeliveryState state,
                               std::optional<std::string> reason);
    void report_delivery_state(const ReplySegment& segment, DeliveryState state, std::optional<std::string> reason);
    // The reply's video job named a stream it can play: its delivery is still
    // generating, and the diagnostics hear the stage "streaming" (the delivery
    // record itself does not change).
    void report_stream_ready(const ReplySegment& segment);

    // Publishes `replyPending` and `replyRequestId` from the queue.
    Result<> publish_reply_pending(ReplyQueue& queue);
    // Drops expired observation replies and starts the oldest waiting one
    // when nothing is being made or played.
    Result<> dispatch_reply_segment(ReplyQueue& queue);
    // Cancels everything in the queue and puts the pet's clip back.
    Result<> cancel_reply_queue(ReplyQueue& queue);
    // A new chat message cancels the replies it makes obsolete: after a stop
    // phrase every reply ("user_interrupted"); otherwise the waiting ones but
    // later actions made in advance, and the active one while it is an
    // observation or a reply to the player that has not started playing
    // ("new_user_input").
    Result<> interrupt_replies(ReplyQueue& queue, bool stop_phrase);

    const log::Logger& logger() const { return m_logger; }
    Companion& companion() { return m_companion; }
    const EmitEvent& emit() const { return m_emit; }
    ReplyEffects& effects() const { return m_effects; }
    DeliveryDiagnostics& diagnostics() const { return m_diagnostics; }
    Clocks& clocks() const { return m_clocks; }

private:
    log::Logger m_logger;
    Companion& m_companion;
    EmitEvent m_emit;
    ReplyEffects& m_effects;
    DeliveryDiagnostics& m_diagnostics;
    Clocks& m_clocks;
    Guarded<ReplyQueue> m_queue;
    Guarded<std::vector<delivery::DeliveryRecord>> m_deliveries;
};

// One of the phrases with which the player interrupts the character, after
// trimming, dropping trailing "。！!.，," and lower-casing.
bool is_stop_phrase(std::string_view text);

// Stops the turn in progress and the messages waiting behind it: the counter
// moves on so a running turn knows it is stale, its task is aborted, the
// waiting messages and the last routed turn are dropped, and the chat is no
// longer busy. A slot that cannot be locked is left alone.
Result<> clear_reply_state(Guarded<conversation::turn_slot::TurnSlot>& slot, std::atomic<std::uint64_t>& turn_counter,
                           Companion& companion);

}  // namespace tulv::conversation
