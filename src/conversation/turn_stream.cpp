#include "conversation/turn_stream.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "net/http_client.h"
#include "net/access.h"
#include "base/ids.h"

namespace tulv::conversation::turn_stream {
namespace {

std::unexpected<Failure<TurnError>> failure(std::string_view text, TurnError kind = TurnError::failed) {
    return fail(kind, std::string(text));
}

std::string transport_text(const net::TransportFailure& f) {
    if (is_timeout(f)) return std::string(kTimedOut);
    if (is_connect(f)) return std::string(kNoConnection);
    return std::string(kNotConfirmed);
}

}  // namespace

std::string refused_text(std::uint16_t status, std::string_view code) {
    return "网关没接这一轮（HTTP " + std::to_string(status) + "，" + std::string(code) + "）。";
}

Task<TurnResult> run_turn_stream(net::ServiceHandle app, std::string character_id,
                                 std::string idempotency_key, std::shared_ptr<net::Client> client,
                                 turn_request::TurnRequest request) {
    auto reach = net::access::service_access(*app);
    if (!reach) co_return failure(reach.error());

    // The id goes into the path as it stands, so only a service id may.
    const bool id_ok = is_uuid_v7_hex(character_id);
    auto post = net::gateway::service_post(std::move(client),
                                      reach->base_url + "/api/characters/" + (id_ok ? character_id : "-") + "/turns");
    if (!id_ok && !post.build_error) post.build_error = "人物 ID 无效。";
    net::gateway::set_bearer(post, std::move(reach->token));
    if (net::is_header_value(idempotency_key)) {
        net::set_header(post.headers, "Idempotency-Key", idempotency_key);
    } else if (!post.build_error) {
        post.build_error = "请求头无效。";
    }
    post.body = turn_request::write_turn_request(request);
    if (!net::find_header(post.headers, "content-type"))
        net::set_header(post.headers, "content-type", "application/json");

    auto reply = co_await net::gateway::gateway_send(app, std::move(post));
    if (!reply) co_return failure(transport_text(reply.error()));
    const auto status = reply->status();
    const bool success = status >= 200 && status <= 299;

    // The whole body is read before anything of it decides the outcome: an
    // over-long or broken body fails as such whatever came first.
    TurnStreamReader reader;
    std::string refusal;
    std::size_t total = 0;
    for (;;) {
        auto chunk = co_await reply->next_chunk();
        if (!chunk) co_return failure(net::gateway::kBodyBroken);
        if (!*chunk) break;
        total += (*chunk)->size();
        if (total > kBodyLimit) co_return failure(net::gateway::kBodyTooLarge);
        if (success) reader.feed(**chunk);
        else refusal += **chunk;
    }
    if (!success) {
        const auto code = net::gateway::service_error_code(refusal);
        if (code == kUnknownCharacter) co_return failure(kUnknownCharacter, TurnError::unknown_character);
        if (status == 409 && code == kAlreadyMet) co_return failure(kAlreadyMet, TurnError::already_met);
        co_return failure(refused_text(status, code));
    }
    auto outcome = reader.finish();
    if (!outcome) co_return failure(outcome.error());
    co_return std::move(*outcome);
}

}  // namespace tulv::conversation::turn_stream
