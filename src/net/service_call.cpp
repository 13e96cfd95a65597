#include "net/service_call.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "base/json.h"

namespace tulv::net::service_call {
namespace {

std::unexpected<ServiceFailure> failure(ServiceError kind, std::string text) {
    return std::unexpected(ServiceFailure{{}, kind, std::move(text)});
}

// A failure the service named by its code; the code is also its text.
std::unexpected<ServiceFailure> coded_failure(ServiceError kind, std::string code) {
    return std::unexpected(ServiceFailure{{code}, kind, code});
}

}  // namespace

ServiceOutcome outcome_of_reply(std::uint16_t status, std::string_view body) {
    if (status >= 500 && status <= 599) {
        if (auto error = net::gateway::read_service_error(body)) return coded_failure(ServiceError::unavailable, error->error);
        return failure(ServiceError::unavailable, "HTTP " + std::to_string(status));
    }
    const bool success = status >= 200 && status <= 299;
    if (success && body.empty()) return nlohmann::json(nullptr);
    auto value = json_io::parse_strict(body);
    if (!value) return failure(ServiceError::unavailable, std::string(kProtocolError));
    if (success) return std::move(*value);
    if (const std::string* code = json_io::text_member(*value, "error")) return coded_failure(ServiceError::rejected, *code);
    return failure(ServiceError::rejected, std::string(kOperationFailed));
}

Task<ServiceOutcome> service_call(ServiceHandle service, net::Method method, std::string path,
                                  std::optional<nlohmann::json> body, std::optional<std::string> idempotency_key) {
    // Background loops may ask before the start-up wired the service.
    if (!service) co_return failure(ServiceError::unreachable, std::string(net::gateway::kNoService));
    auto base = net::gateway::service_url(*service);
    if (!base) co_return failure(ServiceError::unreachable, base.error());
    if (!*base) co_return failure(ServiceError::unreachable, std::string(net::gateway::kNoService));
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) co_return failure(ServiceError::rejected, saved.error());
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return failure(ServiceError::rejected, std::string(net::gateway::kNotSignedIn));

    auto request = net::build_request(service->service_http, method, **base + path);
    net::gateway::set_bearer(request, std::move(*token));
    request.timeout = std::chrono::seconds(15);
    if (idempotency_key) {
        if (net::is_header_value(*idempotency_key)) {
            net::set_header(request.headers, "Idempotency-Key", *idempotency_key);
        } else if (!request.build_error) {
            request.build_error = "请求头无效。";
        }
    }
    if (body) net::gateway::request_json(request, *body);

    auto reply = co_await net::gateway::gateway_send(service, std::move(request));
    if (!reply) co_return failure(ServiceError::unreachable, reply.error().text);
    const auto status = reply->status();
    auto bytes = co_await net::gateway::read_limited_body(*reply, kBodyLimit);
    if (!bytes) co_return failure(ServiceError::unreachable, bytes.error());
    co_return outcome_of_reply(status, *bytes);
}

Task<Result<nlohmann::json>> await_service_request(net::Method method, ServiceHandle service, std::string path,
                                         std::optional<std::string> idempotency_key,
                                         std::optional<nlohmann::json> body) {
    auto outcome = co_await service_call(std::move(service), method, std::move(path), std::move(body),
                                         std::move(idempotency_key));
    if (!outcome) co_return fail(std::move(outcome.error().text));
    co_return std::move(*outcome);
}

}  // namespace tulv::net::service_call
