#include "net/gateway.h"
#include "base/ascii.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "net/probe.h"
#include "net/routes.h"
#include "net/request_signature.h"
#include "log/trace_ids.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::net::gateway {
namespace {

net::TransportFailure build_failure(std::string text) {
    net::TransportFailure f;
    f.text = std::move(text);
    return f;
}

// The reply again, its body now the bytes already read.
net::Response reassemble(const net::Response& reply, std::string body) {
    return net::Response(reply.status(), reply.version(), reply.headers(), net::bytes_body(std::move(body)));
}

// Step 4 of the failover: chooses the target under the lock. Gives the failed
// and target routes, whether the selection moved, and the save data.
struct FailoverPlan {
    routes::Route failed;
    routes::Route target;
    bool switched = false;
    std::optional<std::pair<std::filesystem::path, routes::Saved>> save;
};

std::optional<FailoverPlan> plan_failover(const ServiceContext* service, routes::State& state,
                                          const std::string& failed_url) {
    auto locked = state.lock_ignoring_poison();
    const auto failed = std::find_if(locked->routes.begin(), locked->routes.end(),
                                     [&](const routes::Route& r) { return routes::route_of_url(r.url, failed_url); });
    if (failed == locked->routes.end()) return std::nullopt;
    FailoverPlan plan;
    plan.failed = *failed;
    if (failed->id != locked->selected) {
        plan.target = routes::current_route(*locked);
        return plan;
    }
    const auto candidate = std::find_if(locked->routes.begin(), locked->routes.end(),
                                        [&](const routes::Route& r) { return r.id != plan.failed.id; });
    if (candidate == locked->routes.end()) return std::nullopt;
    const auto now = service ? service->monotonic_now() : std::chrono::steady_clock::now();
    if (locked->last_failover && now - *locked->last_failover < std::chrono::seconds(60)) return std::nullopt;
    locked->last_failover = now;
    locked->selected = candidate->id;
    plan.target = *candidate;
    plan.switched = true;
    plan.save = routes::save_route_choice(*locked);
    return plan;
}

void after_switch(const ServiceHandle& service, const FailoverPlan& plan, const net::TransportFailure& failure) {
    auto written = routes::write_saved_routes(plan.save->first, plan.save->second);
    if (!service) return;
    if (!written) service->log(log::LogLevel::warn, "gateway_routes_save_failed", {{"error", written.error()}});
    service->log(log::LogLevel::warn, "gateway_route_failover",
                 {{"from", plan.failed.id}, {"to", plan.target.id}, {"timeout", is_timeout(failure)}});
    service->announce_route(plan.target.id, plan.target.url);
    probe::spawn_route_probe(service, true);
}

Task<net::Outcome<net::Response>> send_signed(const ServiceContext* service, net::Request request) {
    net::request_signature::sign_request(request, service ? service->memory->signing_offset.load() : 0);
    auto client = request.client;
    if (!client) co_return std::unexpected(build_failure("请求没有可用的 HTTP 客户端。"));
    auto outcome = co_await client->execute(std::move(request));
    co_return outcome;
}

}  // namespace

bool is_acceptable_request_id(std::string_view value) {
    if (value.empty() || value.size() > 80) return false;
    for (char c : value) {
        const bool ok = ascii::is_alnum(c) || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::int64_t> read_service_time(std::string_view header) {
    if (!net::is_visible_ascii(header)) return std::nullopt;
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
    bool negative = false;
    if (!header.empty() && (header.front() == '+' || header.front() == '-')) {
        negative = header.front() == '-';
        header.remove_prefix(1);
    }
    if (header.empty()) return std::nullopt;
    // Accumulate toward the negative side, which holds one more value.
    std::int64_t value = 0;
    for (char c : header) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<ServiceError> read_service_error(std::string_view body) {
    // An error body without the service's code (a proxy's page) is common
    // and no fault: it has no code.
    auto error = record::read_json<ServiceError>(body);
    if (!error) return std::nullopt;
    return std::move(*error);
}

std::string service_error_code(std::string_view body) {
    auto error = read_service_error(body);
    return error ? std::move(error->error) : std::string();
}

std::optional<std::string> signature_error_code(std::string_view body) {
    auto error = read_service_error(body);
    if (!error || !error->error.starts_with("signature_")) return std::nullopt;
    return std::move(error->error);
}

Task<net::Outcome<std::string>> read_error_body(net::Response& response, std::size_t limit) {
    auto body = co_await net::read_body(response, limit, net::Overflow::cut);
    if (!body) co_return std::unexpected(std::move(body).error());
    co_return std::move(**body);
}

void report_session_lost(const ServiceContext& service, std::uint16_t status, std::string code) {
    if (!service.host || !service.host->is_signed_in()) return;
    if (service.memory->session_check_pending.exchange(true)) return;
    service.host->start_session_check(status, std::move(code));
}

void clear_session_check_pending(const ServiceContext& service) { service.memory->session_check_pending.store(false); }

bool session_check_pending(const ServiceContext& service) { return service.memory->session_check_pending.load(); }

Task<net::Outcome<net::Response>> send_with_failover(ServiceHandle service, net::Request request) {
    std::optional<net::Request> copy;
    if (request.can_copy()) copy = request;
    auto outcome = co_await send_signed(service.get(), std::move(request));
    if (outcome) co_return outcome;
    const net::TransportFailure failure = outcome.error();
    if ((!is_connect(failure) && !is_timeout(failure)) || !failure.url || failure.cancelled) co_return outcome;
    routes::State* state = service && service->routes ? service->routes->loaded() : nullptr;
    if (!state) co_return outcome;

    auto plan = plan_failover(service.get(), *state, *failure.url);
    if (!plan) co_return outcome;
    if (plan->switched) after_switch(service, *plan, failure);
    // After a time-out the request may have reached the service: no resend.
    if (!copy || !is_connect(failure)) co_return outcome;

    std::string_view old_url = copy->url;
    if (!old_url.starts_with(plan->failed.url)) co_return outcome;
    std::string new_url = plan->target.url + std::string(old_url.substr(plan->failed.url.size()));
    if (!boost::urls::parse_uri(new_url)) co_return outcome;
    copy->url = std::move(new_url);
    net::renew_streamed_body(*copy);
    auto resent = co_await send_signed(service.get(), std::move(*copy));
    co_return resent;
}

Task<net::Outcome<net::Response>> gateway_send(ServiceHandle service, net::Request request) {
    if (request.build_error) co_return std::unexpected(build_failure(*request.build_error));

    std::optional<std::string> held_id;
    if (const auto* id = net::find_header(request.headers, "x-request-id"); id && is_acceptable_request_id(*id)) {
        held_id = *id;
    } else if (const auto* key = net::find_header(request.headers, "idempotency-key");
               key && is_acceptable_request_id(*key)) {
        held_id = *key;
        net::set_header(request.headers, "x-request-id", *key);
    } else {
        net::set_header(request.headers, "x-request-id", service ? service->new_request_id() : new_request_id());
    }

    std::optional<net::Request> copy;
    if (request.can_copy()) copy = request;
    auto outcome = co_await send_with_failover(service, std::move(request));

    if (outcome && outcome->status() == 401) {
        auto body = co_await read_error_body(*outcome, kErrorBodyLimit);
        if (!body) co_return std::unexpected(std::move(body).error());
        bool corrected = false;
        // The offset is the service context's: without one there is none to correct.
        if (service && signature_error_code(*body) == std::optional<std::string>("signature_expired")) {
            if (const auto* header = outcome->header("x-tulv-time")) {
                if (const auto service_time = read_service_time(*header)) {
                    const auto offset = static_cast<std::int64_t>(
                        static_cast<std::uint64_t>(*service_time) -
                        static_cast<std::uint64_t>(net::request_signature::unix_seconds_now()));
                    service->memory->signing_offset.store(offset);
                    corrected = true;
                }
            }
        }
        if (corrected && copy) {
            if (service) service->log(log::LogLevel::info, "request_signature_clock_corrected", nlohmann::json::object());
            net::renew_streamed_body(*copy);
            outcome = co_await send_with_failover(service, std::move(*copy));
        } else {
            outcome = reassemble(*outcome, std::move(*body));
        }
    }
    if (!outcome) co_return outcome;

    if (held_id) {
        if (const auto* trace = outcome->header("x-trace-id");
            trace && log::is_valid_trace_id(*trace) && service && service->logger)
            service->logger->trace_ids().record(*held_id, *trace);
    }

    const auto status = outcome->status();
    if (status == 401 || status == 403) {
        auto body = co_await read_error_body(*outcome, kErrorBodyLimit);
        if (!body) co_return std::unexpected(std::move(body).error());
        if (service) {
            if (status == 401 && !signature_error_code(*body)) {
                report_session_lost(*service, 401, service_error_code(*body));
            } else if (status == 403) {
                if (auto error = read_service_error(*body); error && error->error == "account_revoked")
                    report_session_lost(*service, 403, "account_revoked");
            }
        }
        co_return reassemble(*outcome, std::move(*body));
    }
    co_return outcome;
}

Result<std::optional<std::string>> service_url(routes::RouteTable& table) {
    auto route = routes::selected_route(table);
    if (!route) return fail(route.error());
    return std::optional<std::string>(std::move(route->url));
}

Result<std::optional<std::string>> service_url(const ServiceContext& service) {
    if (!service.routes) return std::optional<std::string>();
    return service_url(*service.routes);
}

Result<std::string> service_credentials(const ServiceContext& service) {
    if (!service.host) return std::string();
    auto saved = service.host->load_sign_in();
    if (!saved) return fail(saved.error());
    if (!*saved) return std::string();
    if (!service.routes) return std::string();
    auto known = routes::is_route_url(*service.routes, (*saved)->endpoint);
    if (!known) return fail(known.error());
    if (!*known) return std::string();
    return std::move((*saved)->token);
}

Result<std::string> check_token(std::string_view token) {
    if (token.find_first_of("\r\n") != std::string_view::npos) return fail(std::string(kNotSignedIn));
    const auto trimmed = utf8::trim_white_space(token);
    if (trimmed.empty()) return fail(std::string(kNotSignedIn));
    for (char c : trimmed)
        if (c < '!' || c > '~') return fail(std::string(kNotSignedIn));
    return std::string(trimmed);
}

net::Request service_get(std::shared_ptr<net::Client> client, std::string url) {
    return net::build_request(std::move(client), net::Method::get, std::move(url));
}

net::Request service_post(std::shared_ptr<net::Client> client, std::string url) {
    return net::build_request(std::move(client), net::Method::post, std::move(url));
}

void set_bearer(net::Request& request, std::string token) {
    std::string value = "Bearer " + std::move(token);
    if (!net::is_header_value(value)) {
        if (!request.build_error) request.build_error = "请求头无效。";
        return;
    }
    net::set_header(request.headers, "Authorization", std::move(value));
}

void request_json(net::Request& request, const nlohmann::json& value) {
    request.body = json_io::write_compact(value);
    if (!net::find_header(request.headers, "content-type")) net::set_header(request.headers, "Content-Type", "application/json");
}

Task<Result<std::string>> read_limited_body(net::Response& response, std::size_t limit) {
    auto body = co_await net::read_body(response, limit, net::Overflow::fail);
    if (!body) co_return fail(std::string(kBodyBroken));
    if (!*body) co_return fail(std::string(kBodyTooLarge));
    co_return std::move(**body);
}

}  // namespace tulv::net::gateway
