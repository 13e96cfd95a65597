#include "account/commands.h"

#include <nlohmann/json.hpp>

#include "account/connected_accounts.h"
#include "account/google_sign_in.h"
#include "account/login_window.h"
#include "account/relay_sign_in.h"
#include "account/sign_in.h"
#include "commands/spec.h"

namespace tulv::account {
namespace {

using namespace commands;
namespace ca = connected_accounts;
namespace w = window_guards;

// clang-format off
constexpr CommandSpec kRows[] = {
    in_place<&login_window::login_view>(
        "login_view", Gate::sign_in_list, own_window_check()),
    in_place<&login_window::retry_restore>(
        "retry_restore", Gate::sign_in_list, own_window_check()),
    as_task<&login_window::cancel_restore>(
        "cancel_restore", Gate::sign_in_list, own_window_check()),
    in_place<&login_window::login_ready>(
        "login_ready", Gate::sign_in_list, own_window_check()),
    in_place<&login_window::login_left>(
        "login_left", Gate::sign_in_list, own_window_check()),
    in_place<&login_window::cancel_browser_sign_in>(
        "cancel_browser_sign_in", Gate::sign_in_list, own_window_check()),
    as_task<&login_window::sign_out>(
        "sign_out", Gate::signed_in_only, own_window_check()),
    as_task<&sign_in::login, Arg<"token", std::string>, Arg<"method", std::string>>(
        "login", Gate::sign_in_list, own_window_check()),
    as_task<&sign_in::email_code_send, Arg<"email", std::string>, Arg<"turnstileToken", std::string>>(
        "email_code_send", Gate::sign_in_list, own_window_check()),
    as_task<&sign_in::email_code_verify, Arg<"email", std::string>, Arg<"code", std::string>>(
        "email_code_verify", Gate::sign_in_list, own_window_check()),
    as_task<&google_sign_in::google_oauth>(
        "google_oauth", Gate::sign_in_list, own_window_check()),
    as_task<&relay_sign_in::bridge_oauth, Arg<"provider", std::string>>(
        "bridge_oauth", Gate::sign_in_list, own_window_check()),
    as_task<&ca::connected_accounts>(
        "connected_accounts", Gate::signed_in_only, windows(w::kOnboardingGame, ca::kWindowRefused)),
    as_task<&ca::connect_account, Arg<"toolkit", std::string>>(
        "connect_account", Gate::signed_in_only, windows(w::kOnboardingGame, ca::kWindowRefused)),
    as_task<&ca::cancel_account>(
        "cancel_account", Gate::signed_in_only, windows(w::kOnboardingGame, ca::kWindowRefused)),
    as_task<&ca::accounts_returned>(
        "accounts_returned", Gate::signed_in_only, windows(w::kOnboardingGame, ca::kWindowRefused)),
    as_task<&ca::disconnect_account, Arg<"toolkit", std::string>>(
        "disconnect_account", Gate::signed_in_only, windows(w::kOnboardingGame, ca::kWindowRefused)),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::account
