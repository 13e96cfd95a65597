// The application's side of video replies: the generation task that a
// dispatched reply starts (the video job, then the outcome settled by
// `video_reply`; its stages are timed in the operation log), the video of a
// later action made while the reply before it plays and then queued as a
// reply of its own, the cancels sent to the service for a reply given up, and
// the pet window's playback commands. `video_reply_hooks` makes the reply
// hooks of these for the conversation's construction.
//
// Threads: the generation and the cancels are tasks on the shared runtime;
// the commands run on the main thread and never wait.
#pragma once

#include <chrono>
#include <functional>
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

// The reply hooks of generation, stream stop and release, said report,
// later actions' videos and pose changes; each reaches the record through
// `ctx` at the call.
ReplyHooks video_reply_hooks(const std::function<Context&()>& ctx);

Result<> reply_playback_started_command(const commands::Call& call, std::string request_id);
Result<> reply_playback_finished_command(const commands::Call& call, std::string request_id, bool failed);

}  // namespace tulv::conversation::video_generation
