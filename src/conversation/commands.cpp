#include "conversation/commands.h"

#include <nlohmann/json.hpp>

#include "commands/spec.h"
#include "conversation/chat_history.h"
#include "conversation/chat_intent.h"
#include "conversation/chat_message.h"
#include "conversation/chat_window.h"
#include "conversation/said_report.h"
#include "conversation/task_threads.h"
#include "conversation/video_generation.h"

namespace tulv::conversation {
namespace {

using namespace commands;
namespace w = window_guards;

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&chat_message::send_message, Arg<"text", std::string>>(
        "send_message", Gate::signed_in_only, any_window()),
    in_place<&chat_message::pick_reply_option, Arg<"text", std::string>>(
        "pick_reply_option", Gate::signed_in_only, windows(w::kPetChat)),
    in_place<&said_report::reply_said_command, Arg<"id", std::string>>(
        "reply_said", Gate::signed_in_only, windows(w::kPetOnly, said_report::kPetOnly)),
    in_place<&video_generation::reply_playback_started_command, Arg<"requestId", std::string>>(
        "reply_playback_started", Gate::signed_in_only, any_window()),
    in_place<&video_generation::reply_playback_finished_command, Arg<"requestId", std::string>, Arg<"failed", bool>>(
        "reply_playback_finished", Gate::signed_in_only, any_window()),
    as_task<&chat_history::chat_history, Arg<"character", std::string>, Arg<"before", std::optional<double>>>(
        "chat_history", Gate::signed_in_only, windows(w::kChatOnly, chat_history::kChatOnly)),
    in_place<&chat_window::set_chat_open, Arg<"open", bool>>(
        "set_chat_open", Gate::signed_in_only, any_window()),
    in_place<&chat_intent::compose_to_her, Arg<"text", std::string>>(
        "compose_to_her", Gate::signed_in_only, windows(w::kGameOnly)),
    in_place<&chat_intent::chat_with_voice>(
        "chat_with_voice", Gate::signed_in_only, own_window_check()),
    in_place<&chat_intent::talk_about_day, Arg<"day", std::optional<std::string>>>(
        "talk_about_day", Gate::signed_in_only, windows(w::kGameChat)),
    in_place<&chat_intent::take_chat_intent>(
        "take_chat_intent", Gate::signed_in_only, windows(w::kChatOnly, w::kChatWindowOnly)),
    in_place<&chat_intent::save_chat_draft, Arg<"text", std::string>>(
        "save_chat_draft", Gate::signed_in_only, windows(w::kChatOnly, w::kChatWindowOnly)),
    as_task<&task_threads::tasks_list, Arg<"character", std::string>>(
        "tasks_list", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&task_threads::tasks_thread, Arg<"task", std::string>, Arg<"before", std::optional<double>>>(
        "tasks_thread", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&task_threads::tasks_seen, Arg<"task", std::string>>(
        "tasks_seen", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&task_threads::tasks_stop, Arg<"run", std::string>>(
        "tasks_stop", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&task_threads::tasks_say, Arg<"character", std::string>, Arg<"task", std::string>, Arg<"text", std::string>>(
        "tasks_say", Gate::signed_in_only, windows(w::kGameOnly)),
    as_task<&task_threads::tasks_presented, Arg<"character", std::string>, Arg<"turn", std::string>>(
        "tasks_presented", Gate::signed_in_only, windows(w::kGameOnly)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::conversation
