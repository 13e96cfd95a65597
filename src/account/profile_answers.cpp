#include "account/profile_answers.h"

#include <algorithm>
#include <array>

#include "base/record_json.h"
#include "log/logger.h"

namespace tulv::account::profile_saves {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 5> kWantTexts = {"company", "romance", "flirt", "growth", "curious"};
constexpr std::array<std::string_view, 3> kGenderTexts = {"female", "male", "other"};

std::string_view gender_text(Gender gender) { return kGenderTexts[static_cast<std::size_t>(gender)]; }

// The profile as the service saved it.
struct SavedProfile {
    std::string nickname;
    std::string birth_date;
    Gender gender = Gender::other;
    std::optional<Gender> partner_gender;
    std::optional<std::string> family_name;
};
BOOST_DESCRIBE_STRUCT(SavedProfile, (), (nickname, birth_date, gender, partner_gender, family_name))
constexpr record::Rules json_rules(const SavedProfile*) { return {.naming = record::Naming::camel_case}; }

struct SavedName {
    std::string name;
};
BOOST_DESCRIBE_STRUCT(SavedName, (), (name))

// The parsed answer as `T`; why it did not read goes to the log under `what`.
template <class T>
std::optional<T> read_answer(std::string_view what, const Result<json>& answer) {
    Result<T> read = answer ? record::read_value<T>(*answer) : fail(answer.error());
    if (read) return std::move(*read);
    log::log_unreadable_json(what, read.error());
    return std::nullopt;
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
    // Read where a repeated key keeps its later value, as the service writes.
    const auto saved = read_answer<SavedProfile>(
        "profile_saved", record::read_json<nlohmann::json>(body, record::RepeatedKeys::later_wins));
    if (!saved) return fail(std::string(kProfileInvalid));
    const Basics basics{saved->nickname, saved->birth_date, saved->gender, saved->partner_gender};
    const auto& family = saved->family_name;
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
    auto answer = record::read_json<nlohmann::json>(body, record::RepeatedKeys::later_wins);
    // The saved name alone: an answer that holds more is not one.
    if (answer && answer->size() != 1) answer = fail(std::string("expected the name alone"));
    const auto saved = read_answer<SavedName>("character_name_saved", answer);
    if (!saved) return fail(std::string(kNameInvalid));
    if (saved->name != sent) return fail(std::string(kNameOther));
    return {};
}

}  // namespace tulv::account::profile_saves
