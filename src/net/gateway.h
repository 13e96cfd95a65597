// The send pipeline of every account-service request and the building blocks
// from which service clients assemble their requests. `gateway_send` gives a
// request its request id, signs it, sends it over its route with one failover
// resend after a connect failure, corrects the signing clock once on
// "signature_expired", keeps the service's trace id for the log, and starts
// the session check when a 401 or 403 says the session is gone. It never
// interprets a reply: status handling stays with the caller. The service
// context it is given takes the log lines, the `gateway-route` event, the
// probe after a failover and the session report, and holds the route table
// the failover moves; without one the request is still sent, on the URL it
// names and with no failover. Any task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/record.h"
#include "net/service_context.h"
#include "net/http_client.h"
#include "net/routes.h"
#include "base/result.h"

namespace tulv::net::gateway {

inline constexpr std::string_view kNotSignedIn = "请登录有效的 Tulv 账号。";
inline constexpr std::string_view kNoService = "未配置账号服务。";
inline constexpr std::string_view kBodyBroken = "账号服务传输中断。";
inline constexpr std::string_view kBodyTooLarge = "账号服务响应超过限制。";
inline constexpr std::size_t kErrorBodyLimit = 65'536;

// The account service's error body: a JSON object whose "error" is text.
struct ServiceError {
    std::string error;
};
BOOST_DESCRIBE_STRUCT(ServiceError, (), (error))

// ---- The send pipeline ----

Task<net::Outcome<net::Response>> gateway_send(ServiceHandle service, net::Request request);

// One signed send with the failover rule.
Task<net::Outcome<net::Response>> send_with_failover(ServiceHandle service, net::Request request);

// The first `limit` bytes of the body; more is not read and is no error.
Task<net::Outcome<std::string>> read_error_body(net::Response& response, std::size_t limit);

// The "error" text when it begins with "signature_".
std::optional<std::string> signature_error_code(std::string_view body);
std::optional<ServiceError> read_service_error(std::string_view body);
// The code of `read_service_error`, or empty text.
std::string service_error_code(std::string_view body);

// 1 to 80 ASCII letters, digits, "-" and "_".
bool is_acceptable_request_id(std::string_view value);

// A signed 64-bit decimal integer between optional blanks, as "x-tulv-time" carries it.
std::optional<std::int64_t> read_service_time(std::string_view header);

void report_session_lost(const ServiceContext& service, std::uint16_t status, std::string code);
// The session check clears the flag when it ends without finding the session lost.
void clear_session_check_pending(const ServiceContext& service);
bool session_check_pending(const ServiceContext& service);

// ---- Request building blocks ----

// The selected route's base URL (none when there is no route), or the route
// table's error text.
Result<std::optional<std::string>> service_url(routes::RouteTable& table);
// The same of the service's table; none when it has no table.
Result<std::optional<std::string>> service_url(const ServiceContext& service);

// The saved bearer token when its endpoint is still a route, else empty text;
// or the error text of the sign-in call or the route table. The call answers
// from memory (the start-up read it once), so a call never waits on the
// credential store or a file.
Result<std::string> service_credentials(const ServiceContext& service);

// The trimmed token, or "请登录有效的 Tulv 账号。".
Result<std::string> check_token(std::string_view token);

net::Request service_get(std::shared_ptr<net::Client> client, std::string url);
net::Request service_post(std::shared_ptr<net::Client> client, std::string url);
void set_bearer(net::Request& request, std::string token);
// The value as compact JSON, with "application/json" unless a type is set.
void request_json(net::Request& request, const nlohmann::json& value);

// The whole body up to `limit` bytes, or "账号服务响应超过限制。" /
// "账号服务传输中断。".
Task<Result<std::string>> read_limited_body(net::Response& response, std::size_t limit);

}  // namespace tulv::net::gateway
