#include "commands/table.h"

#include <nlohmann/json.hpp>

#include "account/google_sign_in.h"
#include "account/login_window.h"
#include "account/relay_sign_in.h"
#include "account/sign_in.h"
#include "conversation/chat_history.h"
#include "conversation/chat_intent.h"
#include "conversation/chat_message.h"
#include "conversation/said_report.h"
#include "commands/core_commands.h"
#include "settings/locale_command.h"
#include "log/client_log.h"
#include "settings/player_settings_commands.h"

namespace tulv::commands {
namespace {

namespace c = core;
namespace w = window_guards;
using log::LogLevel;
using log::LogModule;
using settings::player_settings::PlayerSettings;
using Json = nlohmann::json;

// clang-format off
constexpr CommandSpec kCommands[] = {
    in_place<&account::login_window::login_view>(
        "login_view", "src/account", Gate::sign_in_list, own_window_check()),
    in_place<&account::login_window::retry_restore>(
        "retry_restore", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::login_window::cancel_restore>(
        "cancel_restore", "src/account", Gate::sign_in_list, own_window_check()),
    in_place<&account::login_window::login_ready>(
        "login_ready", "src/account", Gate::sign_in_list, own_window_check()),
    in_place<&account::login_window::login_left>(
        "login_left", "src/account", Gate::sign_in_list, own_window_check()),
    in_place<&account::login_window::cancel_browser_sign_in>(
        "cancel_browser_sign_in", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::login_window::sign_out>(
        "sign_out", "src/account", Gate::signed_in_only, own_window_check()),
    as_task<&account::sign_in::login, Arg<"token", std::string>, Arg<"method", std::string>>(
        "login", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::sign_in::email_code_send, Arg<"email", std::string>, Arg<"turnstileToken", std::string>>(
        "email_code_send", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::sign_in::email_code_verify, Arg<"email", std::string>, Arg<"code", std::string>>(
        "email_code_verify", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::google_sign_in::google_oauth>(
        "google_oauth", "src/account", Gate::sign_in_list, own_window_check()),
    as_task<&account::relay_sign_in::bridge_oauth, Arg<"provider", std::string>>(
        "bridge_oauth", "src/account", Gate::sign_in_list, own_window_check()),
    in_place<&c::set_player_locale, Arg<"locale", std::string>>(
        "set_player_locale", "", Gate::update_list, any_window()),
    in_place<&c::get_player_settings>(
        "get_player_settings", "", Gate::signed_in_only, any_window()),
    in_place<&c::save_player_settings, Arg<"settings", PlayerSettings>>(
        "save_player_settings", "src/player_settings", Gate::signed_in_only,
        windows(w::kGameOnly, settings::player_settings_commands::kSaveWindowRefusal)),
    in_place<&c::get_snapshot>(
        "get_snapshot", "", Gate::update_list, any_window()),
    as_task<&settings::locale_command::get_player_i18n_command>(
        "get_player_i18n", "src/locale", Gate::update_list, any_window()),
    in_place<&c::log_client_event, Arg<"module", LogModule>, Arg<"level", LogLevel>, Arg<"event", std::string>,
             Arg<"requestId", std::optional<std::string>>, Arg<"data", Json>>(
        "log_client_event", "src/logging", Gate::update_list,
        app_windows(log::client_log::kInvalidClientLog)),
    // The conversation: messages, answer options, said lines, history, chat intent.
    in_place<&conversation::chat_message::send_message, Arg<"text", std::string>>(
        "send_message", "src/brain", Gate::signed_in_only, any_window()),
    in_place<&conversation::chat_message::pick_reply_option, Arg<"text", std::string>>(
        "pick_reply_option", "src/brain", Gate::signed_in_only, windows(w::kPetChat)),
    in_place<&conversation::said_report::reply_said_command, Arg<"id", std::string>>(
        "reply_said", "src/brain", Gate::signed_in_only, windows(w::kPetOnly, conversation::said_report::kPetOnly)),
    as_task<&conversation::chat_history::chat_history, Arg<"character", std::string>, Arg<"before", std::optional<double>>>(
        "chat_history", "src/brain", Gate::signed_in_only, windows(w::kChatOnly, conversation::chat_history::kChatOnly)),
    in_place<&conversation::chat_intent::compose_to_her, Arg<"text", std::string>>(
        "compose_to_her", "src/brain", Gate::signed_in_only, windows(w::kGameOnly)),
    in_place<&conversation::chat_intent::chat_with_voice>(
        "chat_with_voice", "src/brain", Gate::signed_in_only, own_window_check()),
    in_place<&conversation::chat_intent::talk_about_day, Arg<"day", std::optional<std::string>>>(
        "talk_about_day", "src/brain", Gate::signed_in_only, windows(w::kGameChat)),
    in_place<&conversation::chat_intent::take_chat_intent>(
        "take_chat_intent", "src/brain", Gate::signed_in_only, windows(w::kChatOnly, w::kChatWindowOnly)),
    in_place<&conversation::chat_intent::save_chat_draft, Arg<"text", std::string>>(
        "save_chat_draft", "src/brain", Gate::signed_in_only, windows(w::kChatOnly, w::kChatWindowOnly)),
};
// clang-format on

std::string_view gate_text(Gate gate) {
    switch (gate) {
        case Gate::signed_in_only: return "signed in only";
        case Gate::sign_in_list: return "before sign-in too";
        case Gate::update_list: return "during an update too";
    }
    return "";
}

std::string window_text(const WindowRule& rule) {
    std::string labels;
    for (const auto label : rule.labels) labels += (labels.empty() ? "" : ", ") + std::string(label);
    switch (rule.kind) {
        case WindowRuleKind::any: return "any window";
        case WindowRuleKind::list:
        case WindowRuleKind::labels: return labels + ": " + std::string(rule.refusal);
        case WindowRuleKind::app_windows: return "app windows: " + std::string(rule.refusal);
        case WindowRuleKind::own: return "checked by the command";
    }
    return "";
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

std::string command_listing(std::span<const CommandSpec> table) {
    std::string out;
    for (const auto& spec : table) {
        std::string args;
        for (const auto& arg : spec.args)
            args += (args.empty() ? "" : "; ") + std::string(arg.key) + ": " + std::string(arg.type);
        out += std::string(spec.name) + " | " + (spec.runs == Runs::in_place ? "in place" : "task") + " | " +
               std::string(spec.module.empty() ? "src/lib" : spec.module) + " | " + std::string(gate_text(spec.gate)) +
               " | " + window_text(spec.window) + " | " + (args.empty() ? "none" : args) + "\n";
    }
    return out;
}

}  // namespace tulv::commands
