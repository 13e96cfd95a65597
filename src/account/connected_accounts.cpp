#include "account/connected_accounts.h"

#include <algorithm>
#include <optional>
#include <string>

#include "account/context.h"
#include "account/oauth_callback.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/record_json.h"
#include "log/logger.h"
#include "net/routes.h"
#include "net/service_call.h"
#include "settings/locale_store.h"
#include "shell/pages.h"

namespace tulv::account::connected_accounts {

BOOST_DESCRIBE_STRUCT(Connection, (), (id, toolkit, status, email))
constexpr record::Rules json_rules(const Connection*) {
    return {.fields = {{{.member = "id", .lenient = true},
                        {.member = "toolkit", .lenient = true},
                        {.member = "status", .lenient = true},
                        {.member = "email", .lenient = true}}}};
}

namespace {

namespace sc = net::service_call;

constexpr std::string_view kToolkits[] = {kGmail, kCalendar};

bool is_active(const Connection& connection) { return connection.status == "active"; }

const Connection* first_active(std::string_view toolkit, const Connections& connections) {
    const auto it = std::ranges::find_if(
        connections, [&](const Connection& connection) { return connection.toolkit == toolkit && is_active(connection); });
    return it == connections.end() ? nullptr : &*it;
}

void log_toolkit(Context& ctx, std::string_view event, std::string_view toolkit) {
    log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::info, event, std::nullopt,
                   nlohmann::json{{"toolkit", toolkit}});
}

void emit_connected_accounts(Context& ctx, const Connections& connections) {
    ctx.shell.pages.emit("connected-accounts", accounts_from_connections(ctx.linking, connections));
}

// How one link ended, for the window that started it.
struct AccountOutcome {
    std::string toolkit;
    std::string outcome;  // "connected" or "failed"
};
BOOST_DESCRIBE_STRUCT(AccountOutcome, (), (toolkit, outcome))

void emit_account_outcome(Context& ctx, std::string_view toolkit, bool failed) {
    const AccountOutcome outcome{std::string(toolkit), failed ? "failed" : "connected"};
    ctx.shell.pages.emit("connected-account-outcome", record::write_json(outcome));
}

struct LinkPage {
    std::string url;
};
BOOST_DESCRIBE_STRUCT(LinkPage, (), (url))

// The list's shape is the service's promise; its elements are read as far
// as they go (`Connection`).
struct ConnectionList {
    std::vector<nlohmann::json> connections;
};
BOOST_DESCRIBE_STRUCT(ConnectionList, (), (connections))

// A service answer read as `T`: the player sees `refused`, the log keeps why.
template <class T>
Result<T> read_answer(std::string_view what, const nlohmann::json& answer, std::string_view refused) {
    auto read = record::read_value<T>(answer);
    if (read) return read;
    log::log_unreadable_json(what, read.error());
    return fail(std::string(refused));
}

Task<Result<>> post_without_body(Context& ctx, std::string path) {
    auto reply = co_await sc::await_service_request(net::Method::post, ctx.service(), std::move(path), std::nullopt,
                                                    std::nullopt);
    if (!reply) co_return std::unexpected(std::move(reply).error());
    co_return Result<>{};
}

}  // namespace

// ---- Linking ----

Linking::Linking(WaitClock& clock) : m_clock(clock) {}

std::optional<std::string> Linking::pending_toolkit() const {
    auto pending = m_pending.lock_ignoring_poison();
    if (!*pending) return std::nullopt;
    return (*pending)->toolkit;
}

std::optional<std::chrono::seconds> Linking::pending_age() const {
    std::optional<std::chrono::steady_clock::time_point> opened_at;
    {
        auto pending = m_pending.lock_ignoring_poison();
        if (*pending) opened_at = (*pending)->opened_at;
    }
    if (!opened_at) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - *opened_at);
}

void Linking::set_pending(std::optional<std::string> toolkit) {
    std::optional<Pending> next;
    if (toolkit) next = Pending{std::move(*toolkit), m_clock.now()};
    *m_pending.lock_ignoring_poison() = std::move(next);
}

// ---- Pure parts ----

Result<std::string> parse_toolkit(std::string_view text) {
    for (const auto name : kToolkits)
        if (text == name) return std::string(name);
    return fail(std::string(kUnknownToolkit));
}

// The answers are read in place rather than moved out of a TRY: GCC 12's
// optimiser then sees a string member it calls possibly uninitialised.
Result<std::string> check_link_page(const nlohmann::json& reply) {
    const auto page = read_answer<LinkPage>("connection_link_page", reply, kLinkPageProtocolError);
    if (!page) return std::unexpected(page.error());
    const std::string& url = page->url;
    if (url.starts_with("https://") || (url.starts_with("http://") && net::routes::is_loopback_url(url))) return url;
    return fail(std::string(kLinkPageProtocolError));
}

Result<Connections> connections_of(const nlohmann::json& reply) {
    auto list = read_answer<ConnectionList>("connections", reply, kListProtocolError);
    if (!list) return std::unexpected(std::move(list).error());
    Connections connections;
    connections.reserve(list->connections.size());
    for (const auto& element : list->connections)
        connections.push_back(record::read_value<Connection>(element).value_or(Connection{}));
    return connections;
}

namespace {

// One toolkit as the windows see it: "linking" with whether its completion
// is being confirmed, "on" with the active connection's address (null when
// the service gave none), or "off".
struct AccountState {
    std::string state;
    std::optional<bool> confirming;
    std::optional<std::optional<std::string>> email;
};
BOOST_DESCRIBE_STRUCT(AccountState, (), (state, confirming, email))
constexpr record::Rules json_rules(const AccountState*) {
    return {.fields = {{{.member = "confirming", .write = record::Write::unless_empty},
                        {.member = "email", .write = record::Write::unless_empty}}}};
}

struct AccountStates {
    AccountState gmail;
    AccountState calendar;
};
BOOST_DESCRIBE_STRUCT(AccountStates, (), (gmail, calendar))
constexpr record::Rules json_rules(const AccountStates*) {
    return {.fields = {{{.member = "gmail", .name = kGmail}, {.member = "calendar", .name = kCalendar}}}};
}

AccountState account_state(std::string_view toolkit, const Connections& connections,
                           const std::optional<std::string>& pending, bool confirming) {
    if (pending && *pending == toolkit) return {"linking", confirming, std::nullopt};
    if (const auto* active = first_active(toolkit, connections)) {
        return {"on", std::nullopt, std::make_optional(active->email)};
    }
    return {"off", std::nullopt, std::nullopt};
}

}  // namespace

std::string accounts_from_connections(const Linking& linking, const Connections& connections) {
    // Each toolkit reads the pending link on its own: a link settled between
    // the two reads shows in the second only, as the next event corrects.
    const auto state_of = [&](std::string_view toolkit) {
        return account_state(toolkit, connections, linking.pending_toolkit(), linking.confirming());
    };
    AccountStates states;
    states.gmail = state_of(kGmail);
    states.calendar = state_of(kCalendar);
    return record::write_json(states);
}

std::vector<std::string> active_connection_ids(const Connections& connections) {
    std::vector<std::string> ids;
    for (const auto& connection : connections)
        if (is_active(connection) && connection.id) ids.push_back(*connection.id);
    return ids;
}

// ---- Service and windows ----

Task<Result<Connections>> list_connections(Context& ctx) {
    auto reply = co_await sc::await_service_request(net::Method::get, ctx.service(), "/api/connections", std::nullopt,
                                                    std::nullopt);
    if (!reply) co_return std::unexpected(std::move(reply).error());
    co_return connections_of(*reply);
}

Task<Result<>> settle_pending_link(Context& ctx) {
    const auto pending = ctx.linking.pending_toolkit();
    auto list = co_await list_connections(ctx);
    if (!pending) {
        if (!list) co_return std::unexpected(std::move(list).error());
        emit_connected_accounts(ctx, *list);
        co_return Result<>{};
    }
    ctx.linking.set_pending(std::nullopt);
    if (!list) {
        emit_connected_accounts(ctx, {});
        emit_account_outcome(ctx, *pending, true);
        co_return std::unexpected(std::move(list).error());
    }
    const bool connected = first_active(*pending, *list) != nullptr;
    if (!connected) log_toolkit(ctx, "connect_cancelled", *pending);
    emit_connected_accounts(ctx, *list);
    emit_account_outcome(ctx, *pending, !connected);
    co_return Result<>{};
}

Task<void> complete_connection(Context& ctx, std::string session_uri) {
    ctx.linking.set_confirming(true);
    auto first = co_await list_connections(ctx);
    const Connections first_list = first ? std::move(*first) : Connections{};
    if (ctx.linking.pending_toolkit()) emit_connected_accounts(ctx, first_list);
    const auto known = active_connection_ids(first_list);

    const nlohmann::json body{{"sessionUri", session_uri}};
    auto completed = co_await sc::await_service_request(net::Method::post, ctx.service(), "/api/connections/complete",
                                                        std::nullopt, body);
    const auto toolkit = ctx.linking.pending_toolkit();
    const nlohmann::json returned{{"error", completed ? nlohmann::json(nullptr) : nlohmann::json(completed.error())},
                                  {"toolkit", toolkit ? nlohmann::json(*toolkit) : nlohmann::json(nullptr)}};
    log::log_event(ctx.logger, log::LogModule::app, completed ? log::LogLevel::info : log::LogLevel::error,
                   "connect_returned", std::nullopt, returned);

    if (completed) {
        auto& clock = ctx.linking.clock();
        for (int attempt = 0; attempt < kCompletionWaits; ++attempt) {
            co_await clock.sleep_until(clock.now() + kCompletionWait);
            auto list = co_await list_connections(ctx);
            if (!list) continue;
            const auto ids = active_connection_ids(*list);
            const bool new_one =
                std::ranges::any_of(ids, [&](const std::string& id) { return std::ranges::find(known, id) == known.end(); });
            if (new_one) break;
        }
    }

    ctx.linking.set_confirming(false);
    if (auto settled = co_await settle_pending_link(ctx); !settled)
        log::log_event(ctx.logger, log::LogModule::app, log::LogLevel::error, "connect_failed", std::nullopt,
                       nlohmann::json{{"error", settled.error()}});
}

void spawn_connect_completion(Context& ctx, std::string session_uri) {
    ctx.spawn(complete_connection(ctx, std::move(session_uri)), "connect_completion");
}

// ---- Commands ----

Task<Result<nlohmann::json>> connected_accounts(commands::Call call) {
    auto& ctx = call.context<Context>();
    auto list = co_await list_connections(ctx);
    if (!list) co_return std::unexpected(std::move(list).error());
    // The reply is a free value: its keys go out in byte order.
    co_return json_io::parse_strict(accounts_from_connections(ctx.linking, *list));
}

Task<Result<>> connect_account(commands::Call call, std::string name) {
    const auto toolkit = CO_TRY(parse_toolkit(name));
    auto& ctx = call.context<Context>();
    // One link at a time, whichever toolkit: the other switch stays off
    // until this one settles.
    if (ctx.linking.pending_toolkit()) co_return Result<>{};
    auto listed = co_await list_connections(ctx);
    const auto list = CO_TRY(std::move(listed));
    const auto locale = CO_TRY(settings::locale_store::player_locale(ctx.catalogue.state));
    const nlohmann::json body{{"locale", locale}, {"toolkit", toolkit}};
    auto reply = co_await sc::await_service_request(net::Method::post, ctx.service(), "/api/connections",
                                                    std::nullopt, body);
    const auto page = CO_TRY(std::move(reply));
    const auto url = CO_TRY(check_link_page(page));
    ctx.linking.set_pending(toolkit);
    emit_connected_accounts(ctx, list);
    log_toolkit(ctx, "connect_opened", toolkit);
    if (auto opened = co_await oauth_callback::open_in_browser(ctx, url); !opened) {
        ctx.linking.set_pending(std::nullopt);
        emit_connected_accounts(ctx, list);
        co_return opened;
    }
    co_return Result<>{};
}

Task<Result<>> cancel_account(commands::Call call) {
    auto& ctx = call.context<Context>();
    if (const auto pending = ctx.linking.pending_toolkit()) {
        ctx.linking.set_pending(std::nullopt);
        log_toolkit(ctx, "connect_cancelled", *pending);
    }
    auto list = co_await list_connections(ctx);
    if (!list) co_return std::unexpected(std::move(list).error());
    emit_connected_accounts(ctx, *list);
    co_return Result<>{};
}

Task<Result<>> accounts_returned(commands::Call call) {
    auto& ctx = call.context<Context>();
    // A running completion settles the link itself.
    if (ctx.linking.confirming()) co_return Result<>{};
    // A young link is left to the completion its returning link starts.
    if (const auto age = ctx.linking.pending_age(); age && *age < kPendingLinkAge) co_return Result<>{};
    co_return co_await settle_pending_link(ctx);
}

Task<Result<>> disconnect_account(commands::Call call, std::string name) {
    const auto toolkit = CO_TRY(parse_toolkit(name));
    auto& ctx = call.context<Context>();
    auto listed = co_await list_connections(ctx);
    const auto list = CO_TRY(std::move(listed));
    for (const auto& connection : list) {
        if (connection.toolkit != toolkit) continue;
        // The id goes into a path: only the service's own id form does.
        if (!connection.id || !is_uuid_v7_hex(*connection.id)) co_return fail(std::string(kListProtocolError));
        auto removed = co_await post_without_body(ctx, "/api/connections/" + *connection.id + "/disconnect");
        CO_TRY(std::move(removed));
    }
    log_toolkit(ctx, "connect_removed", toolkit);
    auto after = co_await list_connections(ctx);
    if (!after) co_return std::unexpected(std::move(after).error());
    emit_connected_accounts(ctx, *after);
    co_return Result<>{};
}

}  // namespace tulv::account::connected_accounts
