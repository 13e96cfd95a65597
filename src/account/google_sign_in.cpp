#include "account/google_sign_in.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "account/oauth_callback.h"
#include "commands/reply.h"
#include "net/gateway.h"
#include "account/context.h"
#include "commands/window_guards.h"
#include "base/ascii.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::account::google_sign_in {
namespace {

using oauth_callback::OAuthCallback;

// What the hosted sign-in page takes to finish a Google sign-in.
struct GoogleCredential {
    std::string id_token;
    std::string access_token;
    firebase_config::FirebaseConfig firebase;
};
BOOST_DESCRIBE_STRUCT(GoogleCredential, (), (id_token, access_token, firebase))
constexpr record::Rules json_rules(const GoogleCredential*) { return {.naming = record::Naming::camel_case}; }

// Which answer page the browser tab gets: none when the exchange had no
// whole reply (the tab is left with a failed request).
enum class Page { none, failure, success };

struct Judged {
    Result<nlohmann::json> answer;
    Page page;
};

Judged failed(std::string_view text, Page page) { return {fail(std::string(text)), page}; }

// The callback judged and its code exchanged for Google's tokens.
Task<Judged> exchange_code(GoogleSignInWiring google, GoogleClient client, Result<OAuthCallback> outcome,
                           std::string verifier, std::string redirect, firebase_config::FirebaseConfig firebase) {
    if (!outcome) co_return failed(outcome.error(), Page::failure);
    if (outcome->error) co_return failed(kDenied, Page::failure);
    const auto code = outcome->code;
    if (!code || code->empty() || code->size() > kMaxCode) co_return failed(kNoCode, Page::failure);

    auto http_client = google.oauth_http;
    if (!http_client) co_return failed(kUnreachable, Page::none);
    auto request = net::build_request(http_client, net::Method::post, google.token_endpoint);
    net::set_header(request.headers, "Content-Type", "application/x-www-form-urlencoded");
    request.body = token_form(client, *code, verifier, redirect);
    request.timeout = kTokenLimit;
    if (request.build_error) co_return failed(kUnreachable, Page::none);
    auto sent = co_await http_client->execute(std::move(request));
    if (!sent) co_return failed(kUnreachable, Page::none);
    if (sent->status() < 200 || sent->status() > 299) co_return failed(kExchangeFailed, Page::failure);
    auto body = co_await net::gateway::read_limited_body(*sent, kTokenBodyLimit);
    if (!body) co_return failed(body.error(), Page::none);
    auto tokens = read_token_response(*body);
    if (!tokens) co_return failed(tokens.error(), Page::failure);
    co_return Judged{commands::prewritten_json(write_google_credential(*tokens, firebase)), Page::success};
}

}  // namespace

Result<GoogleClient> check_google_client(std::string_view id, std::string_view secret) {
    const auto trimmed_id = utf8::trim_white_space(id);
    const auto trimmed_secret = utf8::trim_white_space(secret);
    const bool id_ok = !trimmed_id.starts_with("REPLACE_WITH_") && trimmed_id.size() <= 256 &&
                       trimmed_id.ends_with(kClientIdSuffix) && ascii::only_alnum_or(trimmed_id, "-.");
    const bool secret_ok = trimmed_secret.size() <= 256 && trimmed_secret.starts_with(kSecretPrefix) &&
                           ascii::only_alnum_or(trimmed_secret, "_-");
    if (!id_ok || !secret_ok) return fail(std::string(kInvalidClient));
    return GoogleClient{std::string(trimmed_id), std::string(trimmed_secret)};
}

std::string redirect_uri(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(oauth_callback::kCallbackPath);
}

std::string authorization_url(std::string_view endpoint, const GoogleClient& client, std::string_view redirect,
                              std::string_view challenge, std::string_view state) {
    const auto query = oauth_callback::form_pairs({{"client_id", client.id},
                                                   {"redirect_uri", redirect},
                                                   {"response_type", "code"},
                                                   {"scope", kScope},
                                                   {"code_challenge", challenge},
                                                   {"code_challenge_method", "S256"},
                                                   {"state", state}});
    const char joint = endpoint.find('?') == std::string_view::npos ? '?' : '&';
    return std::string(endpoint) + joint + query;
}

std::string token_form(const GoogleClient& client, std::string_view code, std::string_view verifier,
                       std::string_view redirect) {
    return oauth_callback::form_pairs({{"client_id", client.id},
                                       {"client_secret", client.secret},
                                       {"code", code},
                                       {"code_verifier", verifier},
                                       {"grant_type", "authorization_code"},
                                       {"redirect_uri", redirect}});
}

Result<GoogleTokens> read_token_response(std::string_view body) {
    auto tokens = record::read_json<GoogleTokens>(body);
    if (!tokens) return fail(std::string(kInvalidReply));
    auto fits = [](const std::string& token) { return !token.empty() && token.size() <= kMaxToken; };
    if (!fits(tokens->id_token) || !fits(tokens->access_token)) return fail(std::string(kInvalidTokens));
    return tokens;
}

std::string write_google_credential(const GoogleTokens& tokens, const firebase_config::FirebaseConfig& firebase) {
    return record::write_json(GoogleCredential{tokens.id_token, tokens.access_token, firebase});
}

net::ClientConfig oauth_client_config() {
    net::ClientConfig config;
    config.connect_timeout = std::chrono::seconds(10);
    config.total_timeout = kTokenLimit;
    config.follow_redirects = false;
    return config;
}

Task<Result<nlohmann::json>> google_oauth(commands::Call call) {
    auto& ctx = call.context<Context>();
    if (auto allowed = commands::window_guards::require_login_window(call.label); !allowed)
        co_return fail(allowed.error());
    auto file = co_await firebase_config::load_firebase_file(ctx);
    if (!file) co_return fail(file.error());
    auto client = check_google_client(file->google_desktop_client_id, file->google_desktop_client_secret);
    if (!client) co_return fail(client.error());
    const auto firebase = file->firebase;

    auto listener = oauth_callback::bind_loopback(co_await asio::this_coro::executor);
    if (!listener) co_return fail(std::string(kCannotListen));
    const auto port = (*listener)->port();
    if (!port) co_return fail(std::string(kNoPort));
    const auto redirect = redirect_uri(*port);
    const auto state = oauth_callback::new_pkce();
    const auto verifier = oauth_callback::new_pkce();
    const auto google = ctx.google_sign_in;
    auto opened = co_await oauth_callback::open_in_browser(
        ctx, authorization_url(google.authorization_endpoint, *client, redirect,
                               oauth_callback::code_challenge(verifier), state));
    if (!opened) co_return fail(opened.error());

    auto wait = co_await oauth_callback::await_sign_in_callback(ctx, **listener, state);
    if (!wait.connection) co_return fail(wait.outcome.error());
    auto judged = co_await exchange_code(google, *client, std::move(wait.outcome), verifier, redirect, firebase);
    // The page goes out before the answer, so the tab and the login page agree.
    if (judged.page != Page::none)
        co_await oauth_callback::oauth_result_page(ctx, std::move(wait.connection), judged.page == Page::success);
    co_return std::move(judged.answer);
}

}  // namespace tulv::account::google_sign_in
