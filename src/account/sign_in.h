// Signing in: the provider sign-in (`login`, an ID token of the hosted
// sign-in service exchanged at `/api/session`) and the e-mail code
// (`email_code_send`, `email_code_verify`), with what they share: the
// descriptive sign-in headers, the reader of the service's session grant and
// `persist_session`, which stores the session, starts the companion and
// closes the login window after every successful sign-in.
//
// The commands run as tasks on the shared runtime; at most one exchange
// (`login` or `email_code_verify`) runs at a time, a second is refused at
// once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_record.h"
#include "base/async.h"
#include "base/record.h"
#include "net/http_client.h"
#include "commands/call.h"
#include "base/result.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::sign_in {

inline constexpr std::string_view kInvalidGrant = "账号服务返回了无效的 Tulv 登录。";
inline constexpr std::string_view kUnsupportedMethod = "不支持的登录方式。";
inline constexpr std::string_view kSignInBusy = "正在登录，请稍候。";
inline constexpr std::string_view kAlreadySignedIn = "已经登录。";
inline constexpr std::string_view kBadIdToken = "Firebase 登录凭证无效，请重新登录。";
inline constexpr std::string_view kIdTokenRefused = "Firebase 登录无效或账号已被停用，请重新登录。";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kTooManyAttempts = "too_many_attempts";
inline constexpr std::string_view kEmailCodePath = "/api/session/email-code";
inline constexpr std::string_view kEmailVerifyPath = "/api/session/email-code/verify";
inline constexpr std::string_view kSessionPath = "/api/session";

struct SessionGrant {
    std::string token;
    std::uint64_t expires_at = 0;
    Account account;
    bool created = false;
};
// Also sent as an array of the four members in this order.
BOOST_DESCRIBE_STRUCT(SessionGrant, (), (token, expires_at, account, created))
constexpr record::Rules json_rules(const SessionGrant*) {
    return {.naming = record::Naming::camel_case, .array_form = true};
}

// The body of a successful sign-in, read strictly (object or four-element
// array) and accepted only with a well-formed token, an expiry after `now`
// and an account that passes its checks; else "账号服务返回了无效的 Tulv 登录。".
Result<SessionGrant> read_session_grant(std::string_view body, std::uint64_t now);

// The four descriptive headers, each left out when its value is unknown or
// not a header value: x-tulv-client, x-tulv-system, x-tulv-timezone,
// accept-language.
net::Headers sign_in_headers(std::optional<std::string> time_zone, std::optional<std::string> locale);
// The system's IANA time-zone name ($TZ, /etc/timezone, /etc/localtime).
std::optional<std::string> system_time_zone();

// The service codes the e-mail commands pass on bare.
bool is_email_reason(std::string_view code);
// A Retry-After value in whole seconds; nothing for a date or anything else.
std::optional<std::uint64_t> retry_after_seconds(const std::string* header);
// The rejection of an unexpected e-mail reply.
std::string email_rejection(std::optional<std::string> reason, std::optional<std::uint64_t> retry_after);

// Token, saved sign-in, log secret, `tulv_session_persisted`, companion
// start, login window closed. What a failing step leaves stored stays.
Task<Result<>> persist_session(Context& ctx, std::string endpoint, SessionGrant grant,
                               std::chrono::steady_clock::time_point start, std::string method);

// The commands.
Task<Result<>> login(commands::Call call, std::string token, std::string method);
Task<Result<>> email_code_send(commands::Call call, std::string email, std::string turnstile_token);
Task<Result<>> email_code_verify(commands::Call call, std::string email, std::string code);

}  // namespace tulv::account::sign_in
