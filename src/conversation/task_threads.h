// The game window's task threads: the character's task list, one page of a
// task's thread, the read mark, stopping a task's run, one message written
// into a thread (a whole turn with `thread` set) and the receipt that its
// reply was shown. The lists and threads live in the account service; the
// commands keep nothing here. A thread turn never touches the chat's turn
// slot, the companion state or the reply routing, so it runs beside a chat
// turn. Every command is a task on the shared runtime; any number may run at
// once.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/record.h"
#include "base/result.h"
#include "conversation/turn_request.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation::task_threads {

inline constexpr std::string_view kBadTask = "任务 ID 无效。";
inline constexpr std::string_view kBadRun = "运行 ID 无效。";
inline constexpr std::string_view kBadTurn = "轮次 ID 无效。";
inline constexpr std::string_view kBadCursor = "对话的翻页位置无效。";
inline constexpr std::string_view kEmptyMessage = "消息为空。";
inline constexpr std::string_view kMessageTooLong = "消息太长，请精简到 2000 字以内。";
inline constexpr std::size_t kMessageLimit = 2000;
// The task value that asks the service for a new thread.
inline constexpr std::string_view kNewTask = "new";

// A task id as the service's paths take it (the character id's rule,
// account/profile_answers.h), else "任务 ID 无效。".
Result<> check_task_id(std::string_view id);

// "/api/tasks/{task}/thread", with "?before=" and the cursor written with
// three decimals when one is given; a negative or non-finite cursor fails.
Result<std::string> thread_path(std::string_view task, std::optional<double> before);

// The trimmed message, or why it cannot be sent.
Result<std::string> thread_message(std::string_view text);

// The turn a thread message is sent as: only the time and the time zone of
// the moment, no appearance, a text reply, neither voice nor bubbles.
turn_request::TurnRequest thread_turn(std::string text, std::string task, std::string time, std::string time_zone,
                                      std::string locale);

struct ThreadReply {
    std::string turn;
    std::string text;
};
BOOST_DESCRIBE_STRUCT(ThreadReply, (), (turn, text))

// What a thread message answers: the task the turn belongs to (the new one
// for a "new" thread) and her reply.
struct Said {
    std::optional<std::string> task;
    std::optional<ThreadReply> reply;
};
BOOST_DESCRIBE_STRUCT(Said, (), (task, reply))

Task<Result<nlohmann::json>> tasks_list(commands::Call call, std::string character);
Task<Result<nlohmann::json>> tasks_thread(commands::Call call, std::string task, std::optional<double> before);
Task<Result<>> tasks_seen(commands::Call call, std::string task);
Task<Result<>> tasks_stop(commands::Call call, std::string run);
Task<Result<nlohmann::json>> tasks_say(commands::Call call, std::string character, std::string task, std::string text);
Task<Result<>> tasks_presented(commands::Call call, std::string character, std::string turn);

}  // namespace tulv::conversation::task_threads
