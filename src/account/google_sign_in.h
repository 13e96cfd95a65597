// The Google desktop sign-in (`google_oauth`): OAuth 2.0 authorization code
// with PKCE as Google asks of installed applications. The consent screen
// opens in the default browser, the code comes back to the loopback callback
// and is exchanged at Google's token endpoint for an ID token and an access
// token, which the command hands, with the hosted sign-in configuration, to
// the login page (the page signs in to the hosted service with them and then
// calls `login`). The client id and secret come from the account service's
// sign-in configuration at run time and are checked before use.
//
// The command runs as a task of its own and holds no lock while it waits;
// `cancel_browser_sign_in` ends the wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "account/firebase_config.h"
#include "base/async.h"
#include "base/record.h"
#include "net/http_client.h"
#include "commands/call.h"
#include "base/result.h"

namespace tulv::account::google_sign_in {

inline constexpr std::string_view kInvalidClient = "账号服务的 Google 桌面应用 OAuth 配置无效。";
inline constexpr std::string_view kCannotListen = "无法启动 Google 登录回调。";
inline constexpr std::string_view kNoPort = "无法确定 Google 登录回调地址。";
inline constexpr std::string_view kDenied = "Google 登录已取消或未获授权。";
inline constexpr std::string_view kNoCode = "Google 登录没有返回授权码。";
inline constexpr std::string_view kUnreachable = "无法连接 Google 登录服务。";
inline constexpr std::string_view kExchangeFailed = "Google 登录凭证交换失败，请重试。";
inline constexpr std::string_view kInvalidReply = "Google 登录服务返回了无效结果。";
inline constexpr std::string_view kInvalidTokens = "Google 登录服务返回了无效凭证。";

// Google's published forms of desktop client ids and secrets.
inline constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";
inline constexpr std::string_view kSecretPrefix = "GOCSPX-";
inline constexpr std::string_view kScope = "openid email profile";
inline constexpr std::size_t kMaxCode = 4'096;
inline constexpr std::size_t kMaxToken = 8'192;
inline constexpr std::size_t kTokenBodyLimit = 32'768;
inline constexpr std::chrono::seconds kTokenLimit{15};

// The desktop client as the exchange uses it: trimmed and checked.
struct GoogleClient {
    std::string id;
    std::string secret;
};

// Trims both values and checks them against Google's forms (placeholder,
// length, suffix or prefix, characters); "账号服务的 Google 桌面应用 OAuth
// 配置无效。" otherwise.
Result<GoogleClient> check_google_client(std::string_view id, std::string_view secret);

// "http://127.0.0.1:<port>/oauth/callback"
std::string redirect_uri(std::uint16_t port);

// The authorization endpoint with client_id, redirect_uri, response_type,
// scope, code_challenge, code_challenge_method and state appended in order.
std::string authorization_url(std::string_view endpoint, const GoogleClient& client, std::string_view redirect,
                              std::string_view challenge, std::string_view state);

// The token request's form: client_id, client_secret, code, code_verifier,
// grant_type, redirect_uri in order.
std::string token_form(const GoogleClient& client, std::string_view code, std::string_view verifier,
                       std::string_view redirect);

struct GoogleTokens {
    std::string id_token;
    std::string access_token;
};
BOOST_DESCRIBE_STRUCT(GoogleTokens, (), (id_token, access_token))

// The token endpoint's reply: an object with text "id_token" and
// "access_token" (others ignored; repeated keys and trailing text refused):
// "Google 登录服务返回了无效结果。"; a token outside 1 to 8,192 bytes:
// "Google 登录服务返回了无效凭证。".
Result<GoogleTokens> read_token_response(std::string_view body);

// {"idToken":…,"accessToken":…,"firebase":{…}} in this order.
std::string write_google_credential(const GoogleTokens& tokens, const firebase_config::FirebaseConfig& firebase);

// The token exchange's client: 15 s for the whole exchange, no redirects,
// no headers of the account service.
net::ClientConfig oauth_client_config();

// The command.
Task<Result<nlohmann::json>> google_oauth(commands::Call call);

}  // namespace tulv::account::google_sign_in
