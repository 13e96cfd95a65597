// The application's side of video replies: the generation task that a
// dispatched reply starts (the video job, then the outcome settled by
// `video_reply`; its stages are timed in the operation log), the video of a
// later action made while the reply before it plays and then queued as a
// reply of its own, the cancels sent to the service for a reply given up, and
// the pet window's playback commands. The application's `ReplyEffects`
// (app/conversation_calls.h) call these.
//
// Threads: the generation and the cancels are tasks on the shared runtime;
// the commands run on the main thread and never wait.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "conversation/replies.h"
#include "net/service_context.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::video_generation {

inline constexpr std::chrono::seconds kOperationLimit{600};
inline constexpr std::string_view kNoCharacter = "尚未选择人物。";
inline constexpr std::string_view kStateReadFailed = "状态读取失败";
inline constexpr std::string_view kSuperseded = "请求已被新状态替代。";
inline constexpr std::string_view kStreamCancelFailed = "取消视频流失败。";
inline constexpr std::string_view kRequestCancelFailed = "取消视频请求失败。";

// "等待生成超过 600 秒，当前视频会继续播放。"
std::string operation_timeout_text();

// Tells the service that a stream (its key) or a video request (its
// idempotency key) is no longer wanted; a failure is only logged.
Task<void> cancel_video_stream(net::ServiceHandle service, log::Logger logger, std::string key);
Task<void> cancel_video_request(net::ServiceHandle service, log::Logger logger, std::string idempotency_key);

// Starts the video generation of a dispatched segment under its request id.
TaskHandle start_generation(Context& ctx, ReplySegment segment, std::string request_id);
// Starts a later action's video (the router holds the queue and has checked
// that no other later is being prepared).
void prepare_later_action(Context& ctx, ReplyQueue& queue, const ReplySource& source,
                          const conversation::turn_events::LaterAction& later);
// Cancels the stream of that key at the service (a task; keys that name no
// stream of the service are left alone).
void release_reply_stream(Context& ctx, std::string key);
// A reply given up: its video request and its stream are cancelled at the
// service, its generation stops (the queue is locked).
void stop_reply_stream(Context& ctx, ReplyQueue& queue);

Result<> reply_playback_started_command(const commands::Call& call, std::string request_id);
Result<> reply_playback_finished_command(const commands::Call& call, std::string request_id, bool failed);

}  // namespace tulv::conversation::video_generation
