#include "account/sign_in.h"

#include <unistd.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "account/companion.h"
#include "account/dates.h"
#include "account/saved_sign_in.h"
#include "account/system_header.h"
#include "account/verify.h"
#include "account/device.h"
#include "net/gateway.h"
#include "net/request_signature.h"
#include "settings/locale_store.h"
#include "account/context.h"
#include "commands/window_guards.h"
#include "base/runtime.h"
#include "base/json.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::account::sign_in {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;

// /etc/timezone holds one short zone name; anything larger is not read.
constexpr std::size_t kTimeZoneFileLimit = 4096;

constexpr std::size_t kLoginBodyLimit = 16'384;
constexpr std::size_t kEmailBodyLimit = 16'384;
constexpr std::chrono::seconds kLoginLimit{15};
constexpr std::chrono::seconds kEmailLimit{20};
constexpr std::string_view kEmailReasons[] = {"invalid_code",     "too_many_attempts",  "invalid_email",
                                              "email_disposable", "human_check_failed", "signup_limited"};

void log(Context& ctx, LogLevel level, std::string_view event, json data) {
    log::log_event(ctx.logger, LogModule::app, level, event, std::nullopt, std::move(data));
}

// The selected route's base URL.
Result<std::string> base_url(Context& ctx) {
    auto url = net::gateway::service_url(ctx.routes);
    if (!url) return fail(url.error());
    if (!*url) return fail(std::string(net::gateway::kNoService));
    return std::move(**url);
}

Task<Result<std::string>> device(Context& ctx) {
    const auto root = ctx.data_dir;
    auto read = [root] { return account::device::device_id(root); };
    auto id = co_await blocking(ctx.runtime.blocking_executor(), read);
    co_return id;
}

// The descriptive headers as they stand now: the player's locale is chosen
// on the login page before it signs in; none before that.
net::Headers current_sign_in_headers(Context& ctx) {
    auto locale = settings::locale_store::player_locale(ctx.catalogue.state);
    return sign_in_headers(system_time_zone(), locale ? std::optional<std::string>(std::move(*locale)) : std::nullopt);
}

void add_headers(net::Request& request, const net::Headers& headers) {
    for (const auto& [name, value] : headers) net::set_header(request.headers, name, value);
}

// Posts an e-mail request; the reply body when its status is the expected
// one, else one reason code (or the route table's sentence).
Task<Result<std::string>> post_email_code(Context& ctx, json body, std::string path, std::uint16_t expected) {
    auto base = base_url(ctx);
    if (!base) co_return fail(base.error());
    auto id = co_await device(ctx);
    if (!id) co_return fail(std::string(kFailed));
    auto request = net::gateway::service_post(ctx.sign_in.service_http, *base + path);
    net::set_header(request.headers, "X-Tulv-Device", *id);
    add_headers(request, current_sign_in_headers(ctx));
    net::gateway::request_json(request, body);
    request.timeout = kEmailLimit;
    auto sent = co_await net::gateway::gateway_send(ctx.service(), std::move(request));
    if (!sent) {
        log(ctx, LogLevel::warn, "mailbox_unreached", json{{"path", path}, {"error", sent.error().text}});
        co_return fail(std::string(kFailed));
    }
    const auto retry_after = retry_after_seconds(sent->header("retry-after"));
    auto reply = co_await net::gateway::read_limited_body(*sent, kEmailBodyLimit);
    if (!reply) co_return fail(std::string(kFailed));
    if (sent->status() == expected) co_return std::move(*reply);
    std::optional<std::string> reason;
    if (auto error = net::gateway::read_service_error(*reply); error && is_email_reason(error->error))
        reason = error->error;
    log(ctx, LogLevel::info, "mailbox_refused",
        json{{"path", path},
             {"status", sent->status()},
             {"reason", reason ? json(*reason) : json(nullptr)},
             {"retryAfter", retry_after ? json(*retry_after) : json(nullptr)}});
    co_return fail(email_rejection(std::move(reason), retry_after));
}

}  // namespace

Result<SessionGrant> read_session_grant(std::string_view body, std::uint64_t now) {
    auto value = json_io::parse_strict(body);
    if (!value) return fail(std::string(kInvalidGrant));
    // Integers of any form pass, as they always did for the account's levels;
    // a written -0 as the expiry reads as 0, which the clock check refuses.
    auto grant = record::read_value<SessionGrant>(*value, record::Integers::any_form);
    if (!grant || !token_is_wellformed(grant->token) || grant->expires_at <= now || !check_account(grant->account))
        return fail(std::string(kInvalidGrant));
    return grant;
}

std::optional<std::string> system_time_zone() {
    auto plausible = [](std::string_view name) {
        return !name.empty() && name.size() < 64 && name.find('/') != std::string_view::npos &&
               net::is_visible_ascii(name) && name.find(' ') == std::string_view::npos;
    };
    if (const char* tz = std::getenv("TZ"); tz && plausible(*tz == ':' ? tz + 1 : tz))
        return std::string(*tz == ':' ? tz + 1 : tz);
    if (const auto text = read_file("/etc/timezone", kTimeZoneFileLimit)) {
        const std::string name(utf8::trim_white_space(std::string_view(*text).substr(0, text->find('\n'))));
        if (plausible(name)) return name;
    }
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        const std::string_view link(target, static_cast<std::size_t>(n));
        constexpr std::string_view kMarker = "zoneinfo/";
        if (const auto at = link.find(kMarker); at != std::string_view::npos) {
            const auto name = link.substr(at + kMarker.size());
            if (plausible(name)) return std::string(name);
        }
    }
    return std::nullopt;
}

net::Headers sign_in_headers(std::optional<std::string> time_zone, std::optional<std::string> locale) {
    net::Headers headers;
    auto add = [&headers](std::string name, const std::optional<std::string>& value) {
        if (value && net::is_header_value(*value)) headers.emplace_back(std::move(name), *value);
    };
    add("x-tulv-client", net::request_signature::client_id_text());
    const auto release = kernel_release();
    add("x-tulv-system", system_header_value(release ? std::optional<std::string_view>(*release) : std::nullopt));
    add("x-tulv-timezone", time_zone);
    add("accept-language", locale);
    return headers;
}

bool is_email_reason(std::string_view code) {
    return std::find(std::begin(kEmailReasons), std::end(kEmailReasons), code) != std::end(kEmailReasons);
}

std::optional<std::uint64_t> retry_after_seconds(const std::string* header) {
    if (!header || !net::is_visible_ascii(*header)) return std::nullopt;
    std::string_view text = utf8::trim_white_space(*header);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string email_rejection(std::optional<std::string> reason, std::optional<std::uint64_t> retry_after) {
    if (!reason) return std::string(kFailed);
    if (*reason == kTooManyAttempts && retry_after) return *reason + ":" + std::to_string(*retry_after);
    return std::move(*reason);
}

Task<Result<>> persist_session(Context& ctx, std::string endpoint, SessionGrant grant,
                               std::chrono::steady_clock::time_point start, std::string method) {
    auto* saved = ctx.sign_in.saved;
    if (!saved) co_return fail(std::string(kCredentialsStateBroken));
    const auto root = ctx.data_dir;
    const auto pool = ctx.runtime.blocking_executor();
    Credentials credentials{std::move(endpoint), grant.account.id, grant.token, grant.expires_at};

    auto store = [saved, token = grant.token] { return saved->store_session_token(token); };
    auto stored = co_await blocking(pool, store);
    if (!stored) co_return stored;
    auto save = [saved, credentials, root] { return saved->save_credentials(credentials, root); };
    auto saved_file = co_await blocking(pool, save);
    if (!saved_file) co_return saved_file;
    ctx.logger.register_secret(std::string(utf8::trim_white_space(grant.token)));
    log(ctx, LogLevel::info, "tulv_session_persisted",
        json{{"accountId", grant.account.id},
             {"expiresAt", grant.expires_at},
             {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count()}});
    auto started = co_await companion::start_companion(ctx, std::move(grant.account), credentials);
    if (!started) co_return started;
    ctx.analytics.analytics_event(grant.created ? "sign_up" : "login", json{{"method", method}});
    co_await companion::close_login_window(ctx);
    co_return Result<>{};
}

Task<Result<>> login(commands::Call call, std::string token, std::string method) {
    auto& ctx = call.context<Context>();
    if (auto allowed = commands::window_guards::require_login_window(call.label); !allowed) co_return allowed;
    if (method != "google" && method != "facebook" && method != "apple")
        co_return fail(std::string(kUnsupportedMethod));
    auto permit = ctx.session.try_begin_sign_in();
    if (!permit) co_return fail(std::string(kSignInBusy));
    if (ctx.session.is_signed_in()) co_return fail(std::string(kAlreadySignedIn));
    auto base = base_url(ctx);
    if (!base) co_return fail(base.error());
    const auto start = std::chrono::steady_clock::now();
    // The ID token is a secret before anything can log it.
    const std::string trimmed(utf8::trim_white_space(token));
    if (!trimmed.empty()) ctx.logger.register_secret(trimmed);
    log(ctx, LogLevel::info, "firebase_exchange_started", json{{"endpoint", *base}});
    auto id = co_await device(ctx);
    if (!id) co_return fail(id.error());
    const auto headers = current_sign_in_headers(ctx);
    if (!token_is_wellformed(trimmed)) co_return fail(std::string(kBadIdToken));

    auto client = ctx.sign_in.sign_in_http ? ctx.sign_in.sign_in_http : ctx.sign_in.service_http;
    auto request = net::gateway::service_post(std::move(client), *base + std::string(kSessionPath));
    net::gateway::set_bearer(request, trimmed);
    net::set_header(request.headers, "X-Tulv-Device", *id);
    add_headers(request, headers);
    request.timeout = kLoginLimit;
    auto sent = co_await net::gateway::gateway_send(ctx.service(), std::move(request));
    if (!sent) co_return fail(std::string(verify::kUnreachable));
    auto body = co_await net::gateway::read_limited_body(*sent, kLoginBodyLimit);
    if (!body) co_return fail(body.error());
    const auto status = sent->status();
    if (status == 403) {
        if (auto error = net::gateway::read_service_error(*body); error && is_email_reason(error->error))
            co_return fail(error->error);
    }
    if (status == 401 || status == 403) co_return fail(std::string(kIdTokenRefused));
    if (status != 200) co_return fail(std::string(verify::kServiceDown));
    auto grant = read_session_grant(*body, unix_seconds_now());
    if (!grant) co_return fail(grant.error());
    auto persisted = co_await persist_session(ctx, *base, std::move(*grant), start, method);
    co_return persisted;
}

Task<Result<>> email_code_send(commands::Call call, std::string email, std::string turnstile_token) {
    if (auto allowed = commands::window_guards::require_login_window(call.label); !allowed) co_return allowed;
    json body{{"email", std::string(utf8::trim_white_space(email))}, {"turnstileToken", turnstile_token}};
    auto sent = co_await post_email_code(call.context<Context>(), std::move(body), std::string(kEmailCodePath), 204);
    if (!sent) co_return fail(sent.error());
    // The page turns to the code step with this answer.
    log(call.context<Context>(), LogLevel::info, "email_code_sent", json::object());
    co_return Result<>{};
}

Task<Result<>> email_code_verify(commands::Call call, std::string email, std::string code) {
    auto& ctx = call.context<Context>();
    if (auto allowed = commands::window_guards::require_login_window(call.label); !allowed) co_return allowed;
    auto permit = ctx.session.try_begin_sign_in();
    if (!permit) co_return fail(std::string(kFailed));
    if (ctx.session.is_signed_in()) co_return fail(std::string(kFailed));
    const auto start = std::chrono::steady_clock::now();
    json body{{"email", std::string(utf8::trim_white_space(email))},
              {"code", std::string(utf8::trim_white_space(code))}};
    auto reply = co_await post_email_code(ctx, std::move(body), std::string(kEmailVerifyPath), 200);
    if (!reply) co_return fail(reply.error());
    auto grant = read_session_grant(*reply, unix_seconds_now());
    if (!grant) co_return fail(std::string(kFailed));
    auto base = base_url(ctx);
    if (!base) co_return fail(base.error());
    auto persisted = co_await persist_session(ctx, *base, std::move(*grant), start, "email");
    if (!persisted) co_return fail(std::string(kFailed));
    co_return Result<>{};
}

}  // namespace tulv::account::sign_in
