#include "account/profile_saves.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "net/access.h"
#include "net/gateway.h"
#include "net/hooks.h"

namespace tulv::account::profile_saves {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 5> kWantTexts = {"company", "romance", "flirt", "growth", "curious"};
constexpr std::array<std::string_view, 3> kGenderTexts = {"female", "male", "other"};

std::string_view gender_text(Gender gender) { return kGenderTexts[static_cast<std::size_t>(gender)]; }

std::optional<Gender> gender_of(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    const auto found = std::ranges::find(kGenderTexts, text);
    if (found == kGenderTexts.end()) return std::nullopt;
    return static_cast<Gender>(found - kGenderTexts.begin());
}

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
Task<Result<SaveReply>> post_profile_json(std::string path, std::string body, SaveTexts texts) {
    auto service = net::hooks::app();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto reach = net::access::service_access(*service);
    if (!reach) co_return fail(reach.error());
    auto request = net::gateway::service_post(service->service_http, reach->base_url + path);
    net::gateway::set_bearer(request, std::move(reach->token));
    net::set_header(request.headers, "Content-Type", "application/json");
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(10);
    auto reply = co_await net::gateway::gateway_send(std::move(request));
    if (!reply) {
        const auto& failure = reply.error();
        if (failure.is_timeout()) co_return fail(std::string(texts.timed_out));
        if (failure.is_connect()) co_return fail(std::string(texts.unreachable));
        co_return fail(std::string(texts.unconfirmed));
    }
    const unsigned status = reply->status();
    auto read = co_await net::gateway::read_limited_body(*reply, kSavedLimit);
    if (!read) co_return fail(read.error());
    co_return SaveReply{status, std::move(*read)};
}

std::optional<std::string> optional_text(const json& object, const char* key, bool& ok) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) ok = false;
    return ok ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
}

// The saved profile's basics and family name, or nothing when the shape is wrong.
std::optional<std::pair<Basics, std::optional<std::string>>> read_saved_profile(const json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto nickname = answer.find("nickname");
    const auto birth = answer.find("birthDate");
    const auto gender = answer.find("gender");
    if (nickname == answer.end() || !nickname->is_string() || birth == answer.end() || !birth->is_string() ||
        gender == answer.end())
        return std::nullopt;
    Basics basics{nickname->get<std::string>(), birth->get<std::string>(), Gender::other, std::nullopt};
    const auto read_gender = gender_of(*gender);
    if (!read_gender) return std::nullopt;
    basics.gender = *read_gender;
    if (const auto partner = answer.find("partnerGender"); partner != answer.end() && !partner->is_null()) {
        basics.partner_gender = gender_of(*partner);
        if (!basics.partner_gender) return std::nullopt;
    }
    bool ok = true;
    auto family = optional_text(answer, "familyName", ok);
    if (!ok) return std::nullopt;
    return std::pair{std::move(basics), std::move(family)};
}

std::string http_text(std::string_view what, unsigned status) {
    return "账号服务未能保存" + std::string(what) + "（HTTP " + std::to_string(status) + "）。";
}

}  // namespace

std::string_view want_text(Want want) { return kWantTexts[static_cast<std::size_t>(want)]; }

Result<Want> read_want(std::string_view text) {
    const auto found = std::ranges::find(kWantTexts, text);
    if (found == kWantTexts.end()) return fail("expected one of company, romance, flirt, growth, curious");
    return static_cast<Want>(found - kWantTexts.begin());
}

std::string_view bond_text(Bond bond) { return bond == Bond::friend_ ? "friend" : "romance"; }

Result<Bond> read_bond(const json& value) {
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        text = value.begin().key();
    } else if (!value.is_object()) {
        return fail(std::string("invalid type: expected a bond"));
    }
    if (text == "friend") return Bond::friend_;
    if (text == "romance") return Bond::romance;
    return fail(std::string("unknown variant, expected `friend` or `romance`"));
}

Result<> check_wants(const std::vector<Want>& wants) {
    if (wants.empty() || std::ranges::adjacent_find(wants, std::greater_equal<>()) != wants.end())
        return fail(std::string(kWantsRefused));
    return {};
}

std::string profile_body(const Basics& basics, std::string_view family_name,
                         const std::optional<std::vector<Want>>& wants) {
    nlohmann::ordered_json body;
    body["birthDate"] = basics.birth_date;
    body["familyName"] = family_name;
    body["gender"] = gender_text(basics.gender);
    body["nickname"] = basics.nickname;
    body["partnerGender"] = basics.partner_gender ? json(gender_text(*basics.partner_gender)) : json(nullptr);
    if (wants) {
        auto& list = body["wants"] = nlohmann::ordered_json::array();
        for (const Want want : *wants) list.push_back(want_text(want));
    }
    return body.dump();
}

Result<std::optional<std::string>> read_profile_answer(unsigned status, std::string_view body, const Basics& sent,
                                                       std::string_view family_name) {
    if (status == 401 || status == 403) return fail(std::string(kSignInExpired));
    if (status == 422) return fail(std::string(kProfileRefused));
    if (status < 200 || status > 299) return fail(http_text("个人资料", status));
    const auto saved = read_saved_profile(json::parse(body, nullptr, false));
    if (!saved) return fail(std::string(kProfileInvalid));
    const auto& [basics, family] = *saved;
    TRY(check_profile_basics(basics));
    const bool same = basics.nickname == sent.nickname && basics.birth_date == sent.birth_date &&
                      basics.gender == sent.gender && basics.partner_gender == sent.partner_gender &&
                      family.value_or("") == family_name;
    if (!same) return fail(std::string(kProfileOther));
    return family;
}

Result<> read_name_answer(unsigned status, std::string_view body, std::string_view sent) {
    if (status == 401 || status == 403) return fail(std::string(kSignInExpired));
    if (status == 422) return fail(std::string(kNameRefused));
    if (status == 404) return fail(std::string(kCharacterGone));
    if (status < 200 || status > 299) return fail(http_text("人物名字", status));
    const json answer = json::parse(body, nullptr, false);
    if (!answer.is_object() || answer.size() != 1 || !answer.contains("name") || !answer["name"].is_string())
        return fail(std::string(kNameInvalid));
    if (answer["name"].get_ref<const std::string&>() != sent) return fail(std::string(kNameOther));
    return {};
}

Task<Result<std::optional<std::string>>> save_profile_basics(Basics basics, std::string family_name,
                                                             std::optional<std::vector<Want>> wants) {
    CO_TRY(check_profile_basics(basics));
    if (wants) CO_TRY(check_wants(*wants));
    if (!family_name.empty()) CO_TRY(check_display_name(family_name));
    auto reply = co_await post_profile_json(std::string(kProfilePath), profile_body(basics, family_name, wants),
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

Task<Result<>> save_character_name(std::string character_id, std::string name) {
    CO_TRY(check_display_name(name));
    if (!is_uuid_v7_hex(character_id)) co_return fail(std::string(kBadCharacterId));
    nlohmann::ordered_json body{{"name", name}};
    auto reply = co_await post_profile_json("/api/characters/" + character_id + "/name", body.dump(),
                                            {kNameTimedOut, kNameUnreachable, kNameUnconfirmed});
    const auto& answer = CO_TRY(reply);
    co_return read_name_answer(answer.status, answer.body, name);
}

}  // namespace tulv::account::profile_saves
