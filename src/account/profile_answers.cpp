#include "account/profile_answers.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "log/logger.h"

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
    // The keys are in byte order, as a free value writes them.
    json body;
    body["birthDate"] = basics.birth_date;
    body["familyName"] = family_name;
    body["gender"] = gender_text(basics.gender);
    body["nickname"] = basics.nickname;
    body["partnerGender"] = basics.partner_gender ? json(gender_text(*basics.partner_gender)) : json(nullptr);
    if (wants) {
        auto& list = body["wants"] = json::array();
        for (const Want want : *wants) list.push_back(want_text(want));
    }
    return body.dump();
}

Result<std::optional<std::string>> read_profile_answer(unsigned status, std::string_view body, const Basics& sent,
                                                       std::string_view family_name) {
    if (status == 401 || status == 403) return fail(std::string(kSignInExpired));
    if (status == 422) return fail(std::string(kProfileRefused));
    if (status < 200 || status > 299) return fail(http_text("个人资料", status));
    const auto answer = json_io::parse_lenient(body);
    if (!answer) log::log_unreadable_json("profile_saved", answer.error());
    const auto saved = answer ? read_saved_profile(*answer) : std::nullopt;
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
    const auto answer = json_io::parse_lenient(body);
    if (!answer) log::log_unreadable_json("character_name_saved", answer.error());
    const std::string* name = answer && answer->size() == 1 ? json_io::text_member(*answer, "name") : nullptr;
    if (!name) return fail(std::string(kNameInvalid));
    if (*name != sent) return fail(std::string(kNameOther));
    return {};
}

}  // namespace tulv::account::profile_saves
