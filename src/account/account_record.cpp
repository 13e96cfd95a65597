#include "account/account_record.h"

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tulv::account {
namespace {

using nlohmann::json;

Result<std::string> required_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

// Absent and null give none.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text or null");
    return std::optional<std::string>(found->get<std::string>());
}

// Where the record was read from text, the reader has kept integers written
// with a minus sign apart (even -0), and only unsigned ones pass. A value
// built in code holds its integers signed, so there any integer from 0 to 255
// passes; fractions and exponents are refused either way.
enum class IntegerSource { text, built_value };

Result<std::uint8_t> required_level(const json& object, const char* key, IntegerSource source) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    const bool integer = source == IntegerSource::text ? found->is_number_unsigned() : found->is_number_integer();
    if (!integer) return fail(std::string("\"") + key + "\" is not an integer from 0 to 255");
    if (found->is_number_unsigned() ? found->get<std::uint64_t>() > 255
                                    : found->get<std::int64_t>() < 0 || found->get<std::int64_t>() > 255)
        return fail(std::string("\"") + key + "\" is not an integer from 0 to 255");
    return static_cast<std::uint8_t>(found->get<std::int64_t>());
}

Result<std::optional<Gender>> optional_gender(const json& object, const char* key) {
    const auto text = TRY(optional_text(object, key));
    if (!text) return std::optional<Gender>();
    for (const Gender g : {Gender::female, Gender::male, Gender::other})
        if (*text == gender_text(g)) return std::optional<Gender>(g);
    return fail(std::string("\"") + key + "\" is not a gender");
}

Result<std::map<std::string, std::vector<std::string>>> read_questionnaire(const json& object) {
    const auto found = object.find("questionnaire");
    if (found == object.end()) return fail("missing \"questionnaire\"");
    if (!found->is_object()) return fail("\"questionnaire\" is not an object");
    std::map<std::string, std::vector<std::string>> answers;
    for (const auto& [question, chosen] : found->items()) {
        if (!chosen.is_array()) return fail("a questionnaire answer is not an array");
        std::vector<std::string> texts;
        texts.reserve(chosen.size());
        for (const auto& item : chosen) {
            if (!item.is_string()) return fail("a questionnaire answer holds a non-text");
            texts.push_back(item.get<std::string>());
        }
        answers.emplace(question, std::move(texts));
    }
    return answers;
}

void write_optional_gender(json_io::OrderedWriter& w, const std::optional<Gender>& gender) {
    if (gender) {
        w.string(gender_text(*gender));
    } else {
        w.null();
    }
}

}  // namespace

std::string_view gender_text(Gender gender) {
    switch (gender) {
        case Gender::female: return "female";
        case Gender::male: return "male";
        case Gender::other: return "other";
    }
    return "other";
}

std::optional<Basics> account_basics(const Account& account) {
    if (!account.nickname || !account.birth_date || !account.gender) return std::nullopt;
    return Basics{*account.nickname, *account.birth_date, *account.gender, account.partner_gender};
}

namespace {

Result<Account> read_account(const json& value, IntegerSource source) {
    if (!value.is_object()) return fail("the account is not an object");
    Account account;
    account.id = TRY(required_text(value, "id"));
    account.display_name = TRY(required_text(value, "displayName"));
    account.nickname = TRY(optional_text(value, "nickname"));
    account.family_name = TRY(optional_text(value, "familyName"));
    account.birth_date = TRY(optional_text(value, "birthDate"));
    account.gender = TRY(optional_gender(value, "gender"));
    account.partner_gender = TRY(optional_gender(value, "partnerGender"));
    account.current_character_id = TRY(optional_text(value, "currentCharacterId"));
    account.questionnaire = TRY(read_questionnaire(value));
    account.content_level = TRY(required_level(value, "contentLevel", source));
    account.content_level_max = TRY(required_level(value, "contentLevelMax", source));
    return account;
}

}  // namespace

Result<Account> read_account_text(std::string_view text) {
    const json value = TRY(json_io::parse_strict(text));
    return read_account(value, IntegerSource::text);
}

Result<Account> read_account_value(const json& value) { return read_account(value, IntegerSource::built_value); }

Result<> check_profile_basics(const Basics& basics, CivilDate today) {
    TRY(check_display_name(basics.nickname));
    const auto birth = parse_birth_date(basics.birth_date);
    if (!birth) return fail(std::string(kBadBirthDate));
    if (std::chrono::sys_days(*birth) > std::chrono::sys_days(today)) return fail(std::string(kBirthDateInFuture));
    const int age = age_on(*birth, today);
    if (age < 18) return fail(std::string(kUnderAge));
    if (age > 120) return fail(std::string(kBadBirthDate));
    if (basics.partner_gender == Gender::other) return fail(std::string(kBadPartnerGender));
    return {};
}

Result<> check_profile_basics(const Basics& basics) { return check_profile_basics(basics, local_today()); }

Result<> check_account(const Account& account, CivilDate today) {
    if (!is_uuid_v7_hex(account.id)) return fail(std::string(kInvalidAccount));
    if (account.current_character_id && utf8::trim_white_space(*account.current_character_id).empty())
        return fail(std::string(kInvalidAccount));
    if (account.content_level > account.content_level_max || account.content_level_max > 2)
        return fail(std::string(kInvalidAccount));
    if (const auto basics = account_basics(account)) TRY(check_profile_basics(*basics, today));
    return {};
}

Result<> check_account(const Account& account) { return check_account(account, local_today()); }

Result<Account> parse_account_record(json value, CivilDate today) {
    auto account = read_account_value(value);
    if (!account) return fail(std::string(kInvalidAccount));
    TRY(check_account(*account, today));
    return account;
}

Result<Account> parse_account_record(json value) { return parse_account_record(std::move(value), local_today()); }

std::string write_account(const Account& account) {
    json_io::OrderedWriter w;
    w.begin_object();
    w.key("id");
    w.string(account.id);
    w.key("displayName");
    w.string(account.display_name);
    w.key("nickname");
    w.optional_string(account.nickname);
    w.key("familyName");
    w.optional_string(account.family_name);
    w.key("birthDate");
    w.optional_string(account.birth_date);
    w.key("gender");
    write_optional_gender(w, account.gender);
    w.key("partnerGender");
    write_optional_gender(w, account.partner_gender);
    w.key("currentCharacterId");
    w.optional_string(account.current_character_id);
    w.key("questionnaire");
    w.begin_object();
    for (const auto& [question, answers] : account.questionnaire) {
        w.key(question);
        w.begin_array();
        for (const auto& answer : answers) w.string(answer);
        w.end_array();
    }
    w.end_object();
    w.key("contentLevel");
    w.unsigned_integer(account.content_level);
    w.key("contentLevelMax");
    w.unsigned_integer(account.content_level_max);
    w.end_object();
    return w.take();
}

std::string write_content_level(std::uint8_t level, std::uint8_t max) {
    return "{\"level\":" + std::to_string(level) + ",\"max\":" + std::to_string(max) + "}";
}

}  // namespace tulv::account
