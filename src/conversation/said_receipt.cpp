#include "conversation/said_receipt.h"

#include <chrono>

#include "net/gateway.h"
#include "net/http_client.h"
#include "net/access.h"
#include "base/ids.h"
#include "base/record_json.h"
#include "log/logger.h"

namespace tulv::conversation::said_receipt {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// The service's rule for friend-file ids: 1 to 64 ASCII letters, digits, "-"
// and "_" (the request-id alphabet with a shorter limit).
bool is_friend_file_id(std::string_view id) { return id.size() <= 64 && net::gateway::is_acceptable_request_id(id); }

struct Receipt {
    std::vector<std::string> friend_files;
};
BOOST_DESCRIBE_STRUCT(Receipt, (), (friend_files))
constexpr record::Rules json_rules(const Receipt*) {
    return {.naming = record::Naming::camel_case, .absent = record::Absent::keeps_default};
}

}  // namespace

std::string refused_text(std::uint16_t status, std::string_view code) {
    return "网关没收下说出口回执（HTTP " + std::to_string(status) + "，" + std::string(code) + "）。";
}

Result<std::vector<std::string>> read_receipt(std::string_view body) {
    auto receipt = record::read_json<Receipt>(body);
    if (!receipt) {
        log::log_unreadable_json("said_receipt", receipt.error());
        return failure(kMalformed);
    }
    auto ids = std::move(receipt->friend_files);
    if (ids.size() > kMaxFriendFiles) return failure(kBadFriendFiles);
    for (const auto& id : ids)
        if (!is_friend_file_id(id)) return failure(kBadFriendFiles);
    return ids;
}

Task<Result<std::vector<std::string>>> post_said_receipt(net::ServiceHandle app, std::string character_id,
                                                         std::string turn_id) {
    auto reach = net::access::service_access(*app);
    if (!reach) co_return failure(reach.error());

    // Both ids go into the path as they stand, so only service ids may.
    const bool ids_ok = is_uuid_v7_hex(character_id) && is_uuid_v7_hex(turn_id);
    std::string url = reach->base_url;
    if (ids_ok) url += "/api/characters/" + character_id + "/turns/" + turn_id + "/presented";
    auto post = net::gateway::service_post(app->service_http, std::move(url));
    if (!ids_ok && !post.build_error) post.build_error = "说出口回执的编号无效。";
    net::gateway::set_bearer(post, std::move(reach->token));
    post.timeout = std::chrono::seconds(10);

    auto reply = co_await net::gateway::gateway_send(app, std::move(post));
    if (!reply) co_return failure(kNotDelivered);
    const auto status = reply->status();
    auto body = co_await net::gateway::read_limited_body(*reply, kBodyLimit);
    if (!body) co_return failure(body.error());
    if (status < 200 || status > 299) co_return failure(refused_text(status, net::gateway::service_error_code(*body)));
    co_return read_receipt(*body);
}

}  // namespace tulv::conversation::said_receipt
