// A video reply from its job's outcome to its retirement: the generation's
// outcome applied to the companion, the delivery and the queue; the pet
// window's start and finish reports; and the watchdog that retires a reply
// nobody acknowledges, so one lost report (pet hidden, page reloaded, player
// broken) does not hold every later video back.
//
// Threads: every function takes the reply-queue lock itself (first in the
// lock order) and never waits while holding it; the watchdog is a task on
// the shared runtime.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "conversation/replies.h"
#include "net/video_job.h"

namespace tulv::conversation::video_reply {

inline constexpr std::string_view kReplyClipLabel = "当下视频回复";
inline constexpr std::string_view kReadyMessage = "服务器已准备好当次表演，正在接入角色直播。";
inline constexpr std::string_view kKeptMessage = "生成未完成，保持当前陪伴画面。";
inline constexpr std::string_view kExpiredMessage = "观察已过期，生成结果不再呈现。";
inline constexpr std::string_view kGenerationFailedLine = "视频回复生成失败，请稍后重试。";
inline constexpr std::string_view kPlaybackFailedError = "视频回复播放失败，请检查播放器诊断。";
inline constexpr std::string_view kPlaybackFailedLine = "视频回复播放失败，请稍后重试。";
inline constexpr std::string_view kStateUnreadable = "读取状态失败。";
inline constexpr std::string_view kOverdueNote =
    "生成后 45 秒仍未收到播放完成确认，请沿同一 requestId 检查 player 日志；全屏停帧时可能正常。";
inline constexpr std::chrono::seconds kAckLook{45};

// The stream key of the finished job, or why there is none (`cut`: the
// operation's own limit ended it).
using GenerationResult = std::expected<std::string, net::video_job::JobFailure>;

// Applies a generation's outcome under the queue lock: the companion shows
// the new clip (or keeps its own), the delivery is settled, and the queue
// goes on. True when the reply is ready and waits for the pet's reports.
bool settle_generation(Replies& replies, const std::string& request_id, GenerationResult result,
                       std::chrono::steady_clock::time_point started);

// The pet's reports. Another window, a hidden pet or a stale report answer
// null (nothing changes); the error is a lock that could not be taken or a
// failed dispatch of the next reply.
Result<> playback_started(Replies& replies, std::string_view window, const std::string& request_id);
Result<> playback_finished(Replies& replies, std::string_view window, const std::string& request_id, bool failed);

// The watchdog's one look, 45 s after the reply became ready: a reply still
// shown unacknowledged is logged, and nothing else changes. The pet ends
// every reply it plays with a report, also one that fails to load, and a
// hidden pet plays its reply once shown; until then the reply stays active
// (the next typed message or a change of character may cancel it). True when
// the overdue entry was logged.
bool look_for_acknowledgement(Replies& replies, const std::string& request_id);

// Sleeps `after` (45 s), then looks once.
Task<void> playback_ack_watchdog(Replies& replies, std::string request_id, std::chrono::steady_clock::duration after);

}  // namespace tulv::conversation::video_reply
