#include "account/profile_saves.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "net/access.h"
#include "net/gateway.h"
#include "net/service_context.h"

namespace tulv::account::profile_saves {
namespace {

using nlohmann::json;

// The transport failure texts of one save.
struct SaveTexts {
    std::string_view timed_out;
    std::string_view unreachable;
    std::string_view unconfirmed;
};

struct SaveReply {
    unsigned status = 0;
    std::string body;
};

// POSTs the JSON body with the bearer token and a 10 s limit; the status and
// at most 4,096 bytes of body, or the sentence.
Task<Result<SaveReply>> post_profile_json(net::ServiceHandle service, std::string path, std::string body,
                                          SaveTexts texts) {
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto reach = net::access::service_access(*service);
    if (!reach) co_return fail(reach.error());
    auto request = net::gateway::service_post(service->service_http, reach->base_url + path);
    net::gateway::set_bearer(request, std::move(reach->token));
    net::set_header(request.headers, "Content-Type", "application/json");
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(10);
    auto reply = co_await net::gateway::gateway_send(service, std::move(request));
    if (!reply) {
        const auto& failure = reply.error();
        if (is_timeout(failure)) co_return fail(std::string(texts.timed_out));
        if (is_connect(failure)) co_return fail(std::string(texts.unreachable));
        co_return fail(std::string(texts.unconfirmed));
    }
    const unsigned status = reply->status();
    auto read = co_await net::gateway::read_limited_body(*reply, kSavedLimit);
    if (!read) co_return fail(read.error());
    co_return SaveReply{status, std::move(*read)};
}

}  // namespace

Task<Result<std::optional<std::string>>> save_profile_basics(net::ServiceHandle service, Basics basics,
                                                             std::string family_name,
                                                             std::optional<std::vector<Want>> wants) {
    CO_TRY(check_profile_basics(basics));
    if (wants) CO_TRY(check_wants(*wants));
    if (!family_name.empty()) CO_TRY(check_display_name(family_name));
    auto reply = co_await post_profile_json(std::move(service), std::string(kProfilePath), profile_body(basics, family_name, wants),
                                            {kProfileTimedOut, kProfileUnreachable, kProfileUnconfirmed});
    const auto& answer = CO_TRY(reply);
    co_return read_profile_answer(answer.status, answer.body, basics, family_name);
}

Result<> store_profile_basics(VerifiedAccount& verified, const Basics& basics,
                              const std::optional<std::string>& family_name) {
    auto slot = verified.slot.lock();
    if (!slot) return fail(std::string(kProfileStateBroken));
    if (!**slot) return fail(std::string(kNoVerifiedProfile));
    Account& account = ***slot;
    account.nickname = basics.nickname;
    account.birth_date = basics.birth_date;
    account.gender = basics.gender;
    account.partner_gender = basics.partner_gender;
    account.family_name = family_name;
    return {};
}

Task<Result<>> save_character_name(net::ServiceHandle service, std::string character_id, std::string name) {
    CO_TRY(check_display_name(name));
    if (!is_uuid_v7_hex(character_id)) co_return fail(std::string(kBadCharacterId));
    const nlohmann::json body{{"name", name}};
    auto reply = co_await post_profile_json(std::move(service), "/api/characters/" + character_id + "/name", body.dump(),
                                            {kNameTimedOut, kNameUnreachable, kNameUnconfirmed});
    const auto& answer = CO_TRY(reply);
    co_return read_name_answer(answer.status, answer.body, name);
}

}  // namespace tulv::account::profile_saves
