#include "account/account_record.h"

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::account {

using nlohmann::json;

std::optional<Basics> account_basics(const Account& account) {
    if (!account.nickname || !account.birth_date || !account.gender) return std::nullopt;
    return Basics{*account.nickname, *account.birth_date, *account.gender, account.partner_gender};
}

Result<Account> read_account_text(std::string_view text) { return record::read_json<Account>(text); }

// Where the record was read from text, the reader has kept integers written
// with a minus sign apart (even -0), and only unsigned ones pass. A value
// built in code holds its integers signed, so there any integer from 0 to 255
// passes; fractions and exponents are refused either way.
Result<Account> read_account_value(const json& value) {
    return record::read_value<Account>(value, record::Integers::any_form);
}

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

std::string write_account(const Account& account) { return record::write_json(account); }

std::string write_content_level(std::uint8_t level, std::uint8_t max) {
    return "{\"level\":" + std::to_string(level) + ",\"max\":" + std::to_string(max) + "}";
}

}  // namespace tulv::account
