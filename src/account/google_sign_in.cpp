#include "account/google_sign_in.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "account/oauth_callback.h"
#include "command_reply.h"
#include "gateway.h"
#include "lib/app.h"
#include "lib/window_guards.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/utf8.h"

namespace tulv::account::google_sign_in {
namespace {

using oauth_callback::CallbackWait;

// The failure page, then the text: the tab and the login page agree.
Task<Result<nlohmann::json>> fail_with_page(lib::App& app, CallbackWait wait, std::string text) {
    co_await oauth_callback::oauth_result_page(app, std::move(wait.connection), false);
    co_return fail(std::move(text));
}

}  // namespace

Result<GoogleClient> check_google_client(std::string_view id, std::string_view secret) {
    const auto trimmed_id = utf8::trim_white_space(id);
    const auto trimmed_secret = utf8::trim_white_space(secret);
    const bool id_ok = !trimmed_id.starts_with("REPLACE_WITH_") && trimmed_id.size() <= 256 &&
                       trimmed_id.ends_with(kClientIdSuffix) && ascii::only_alnum_or(trimmed_id, "-.");
    const bool secret_ok =
        trimmed_secret.size() <= 256 && trimmed_secret.starts_with(kSecretPrefix) && ascii::only_alnum_or(trimmed_secret, "_-");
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
    auto value = json_io::parse_strict(body);
    if (!value || !value->is_object()) return fail(std::string(kInvalidReply));
    const auto id = value->find("id_token");
    const auto access = value->find("access_token");
    if (id == value->end() || !id->is_string() || access == value->end() || !access->is_string())
        return fail(std::string(kInvalidReply));
    GoogleTokens tokens{id->get<std::string>(), access->get<std::string>()};
    auto fits = [](const std::string& token) { return !token.empty() && token.size() <= kMaxToken; };
    if (!fits(tokens.id_token) || !fits(tokens.access_token)) return fail(std::string(kInvalidTokens));
    return tokens;
}

std::string write_google_credential(const GoogleTokens& tokens, const firebase_config::FirebaseConfig& firebase) {
    json_io::OrderedWriter out;
    out.begin_object();
    out.key("idToken");
    out.string(tokens.id_token);
    out.key("accessToken");
    out.string(tokens.access_token);
    out.key("firebase");
    firebase_config::write_firebase_config(out, firebase);
    out.end_object();
    return out.take();
}

http::ClientConfig oauth_client_config() {
    http::ClientConfig config;
    config.connect_timeout = std::chrono::seconds(10);
    config.total_timeout = kTokenLimit;
    config.follow_redirects = false;
    return config;
}

Task<Result<nlohmann::json>> google_oauth(lib::Call call) {
    auto& app = call.app;
    if (auto allowed = lib::window_guards::require_login_window(call.label); !allowed)
        co_return fail(allowed.error());
    auto file = co_await firebase_config::load_firebase_file(app);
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
    const auto google = app.google_sign_in();
    auto opened = co_await oauth_callback::open_in_browser(
        app, authorization_url(google.authorization_endpoint, *client, redirect,
                               oauth_callback::code_challenge(verifier), state));
    if (!opened) co_return fail(opened.error());

    auto wait = co_await oauth_callback::await_oauth_callback(**listener, state, app.core().session.browser_cancel_wake,
                                                              oauth_callback::steady_wait_clock());
    if (!wait.connection) co_return fail(wait.outcome.error());
    if (!wait.outcome) {
        const auto text = wait.outcome.error();
        auto failed = co_await fail_with_page(app, std::move(wait), text);
        co_return failed;
    }
    if (wait.outcome->error) {
        auto failed = co_await fail_with_page(app, std::move(wait), std::string(kDenied));
        co_return failed;
    }
    const auto code = wait.outcome->code;
    if (!code || code->empty() || code->size() > kMaxCode) {
        auto failed = co_await fail_with_page(app, std::move(wait), std::string(kNoCode));
        co_return failed;
    }

    // Without a reply, or without a whole body, the tab is left with a
    // failed request: the connection closes without a page.
    auto http_client = google.oauth_http;
    if (!http_client) co_return fail(std::string(kUnreachable));
    auto request = http::build_request(http_client, http::Method::post, google.token_endpoint);
    http::set_header(request.headers, "Content-Type", "application/x-www-form-urlencoded");
    request.body = token_form(*client, *code, verifier, redirect);
    request.timeout = kTokenLimit;
    if (request.build_error) co_return fail(std::string(kUnreachable));
    auto sent = co_await http_client->execute(std::move(request));
    if (!sent) co_return fail(std::string(kUnreachable));
    if (sent->status() < 200 || sent->status() > 299) {
        auto failed = co_await fail_with_page(app, std::move(wait), std::string(kExchangeFailed));
        co_return failed;
    }
    auto body = co_await gateway::read_limited_body(*sent, kTokenBodyLimit);
    if (!body) co_return fail(body.error());
    auto tokens = read_token_response(*body);
    if (!tokens) {
        auto failed = co_await fail_with_page(app, std::move(wait), tokens.error());
        co_return failed;
    }
    co_await oauth_callback::oauth_result_page(app, std::move(wait.connection), true);
    co_return prewritten_json(write_google_credential(*tokens, firebase));
}

}  // namespace tulv::account::google_sign_in
