#include "characters/config_fetch.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <chrono>

#include "net/access.h"
#include "net/gateway.h"

namespace tulv::characters::config_fetch {
std::string percent_encoded(std::string_view text) {
    return boost::urls::encode(text, boost::urls::unreserved_chars);
}

std::string manifest_path(std::string_view character_id, std::optional<std::string_view> locale) {
    std::string path = "/api/characters/" + percent_encoded(character_id) + "/assets";
    if (locale) path += "?locale=" + percent_encoded(*locale);
    return path;
}

std::string refusal_text(std::uint16_t status, std::string_view body) {
    const std::string code = net::gateway::service_error_code(body);
    if (code == "character_unavailable") return std::string(kCharacterGone);
    if (code == "object_not_found") return std::string(kObjectGone);
    return "服务没能给出人物素材（" + code + "，HTTP " + std::to_string(status) + "）。";
}

Task<Result<net::Response>> send_character_get(net::ServiceHandle app, std::string path, unsigned seconds,
                                               std::string_view unreachable) {
    auto reach = net::access::service_access(*app);
    if (!reach) co_return fail(reach.error());
    auto request = net::gateway::service_get(app->service_http, reach->base_url + path);
    net::gateway::set_bearer(request, std::move(reach->token));
    request.timeout = std::chrono::seconds(seconds);
    auto reply = co_await net::gateway::gateway_send(app, std::move(request));
    if (!reply) co_return fail(std::string(unreachable));
    co_return std::move(*reply);
}

Task<Result<std::string>> fetch_character_config(net::ServiceHandle app, std::string path, std::size_t limit,
                                                 unsigned seconds) {
    auto reply = co_await send_character_get(std::move(app), std::move(path), seconds, kUnreachable);
    if (!reply) co_return fail(reply.error());
    // The body is read before the status counts, so an oversized refusal
    // also reports the limit.
    const auto status = reply->status();
    auto body = co_await net::gateway::read_limited_body(*reply, limit);
    if (!body) co_return fail(body.error());
    if (status < 200 || status > 299) co_return fail(refusal_text(status, *body));
    co_return std::move(*body);
}

}  // namespace tulv::characters::config_fetch
