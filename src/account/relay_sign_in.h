// The relay sign-in (`bridge_oauth`) for Facebook and Apple: the relay page,
// served from the hosted sign-in project's auth domain, opens in the default
// browser, signs the player in with the provider and sends the browser back
// to the loopback callback with the hosted service's ID token, which the
// command answers; the login page then calls `login` with it.
//
// The command runs as a task of its own and holds no lock while it waits;
// `cancel_browser_sign_in` ends the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "account/oauth_callback.h"
#include "base/async.h"
#include "commands/call.h"
#include "base/result.h"

namespace tulv::account::relay_sign_in {

inline constexpr std::string_view kRelayPath = "/desktop-sign-in.html";
inline constexpr std::string_view kBadAuthDomain = "账号服务的登录中转页地址无效。";
inline constexpr std::string_view kCannotListen = "无法启动登录回调。";
inline constexpr std::string_view kNoPort = "无法确定登录回调地址。";
inline constexpr std::string_view kBadRelayAddress = "登录中转页地址无效。";
// Reason codes the login page words itself.
inline constexpr std::string_view kAccountExists = "account_exists";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::size_t kMaxToken = 6'000;

// The auth domain trimmed; only ASCII letters, digits, "-" and "." pass
// ("账号服务的登录中转页地址无效。").
Result<std::string> relay_domain(std::string_view auth_domain);

// "https://<domain>/desktop-sign-in.html?provider=…&port=…&state=…", when the
// address is a URL a browser opens ("登录中转页地址无效。").
Result<std::string> relay_page_url(std::string_view domain, std::string_view provider, std::uint16_t port,
                                   std::string_view state);

// The command's answer for an accepted callback: the token, or the reason
// code ("cancelled", "account_exists", "failed"). Whether the tab gets the
// success page follows from it.
Result<std::string> judge_relay_callback(const oauth_callback::OAuthCallback& callback);

// The command.
Task<Result<nlohmann::json>> bridge_oauth(commands::Call call, std::string provider);

}  // namespace tulv::account::relay_sign_in
