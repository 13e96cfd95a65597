// The typed JSON call to the account service and its outcome, built from the
// gateway's request building blocks and sent through its pipeline, and the
// reduction of that outcome to a command's answer. Nothing is kept between
// calls; any number may run at once on the shared runtime.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "net/http_client.h"
#include "net/service_context.h"

namespace tulv::net::service_call {

inline constexpr std::string_view kProtocolError = "网关协议错误。";
inline constexpr std::string_view kOperationFailed = "operation_failed";
inline constexpr std::size_t kBodyLimit = 1'048'576;

enum class ServiceError { rejected, unreachable, unavailable };

struct ServiceDetail {
    // The service's machine code ("device_not_found") when its answer named
    // one: callers decide by it, never by the text.
    std::optional<std::string> code;
};
using ServiceFailure = Failure<ServiceError, ServiceDetail>;

// The reply as one JSON value (null for an empty 2xx body), or a failure.
using ServiceOutcome = std::expected<nlohmann::json, ServiceFailure>;

Task<ServiceOutcome> service_call(ServiceHandle service, net::Method method, std::string path,
                                  std::optional<nlohmann::json> body, std::optional<std::string> idempotency_key);

// The outcome of a reply already read: status and body bytes.
ServiceOutcome outcome_of_reply(std::uint16_t status, std::string_view body);

// The command form: the value, or the failure's text alone.
Task<Result<nlohmann::json>> await_service_request(net::Method method, ServiceHandle service, std::string path,
                                         std::optional<std::string> idempotency_key,
                                         std::optional<nlohmann::json> body);

}  // namespace tulv::net::service_call
