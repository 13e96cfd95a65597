// The service's record of the player (`Account`): how it is read from a reply
// or the cache file, the checks every account must pass (including the
// onboarding basics), and its one written form, the cache file's. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/dates.h"
#include "base/result.h"

namespace tulv::account {

// ---- Texts of the account record ----

inline constexpr std::string_view kInvalidAccount = "账号服务返回了无效的账号资料。";
inline constexpr std::string_view kBadBirthDate = "出生日期不太对，请再看一下。";
inline constexpr std::string_view kBirthDateInFuture = "出生日期不能晚于今天。";
inline constexpr std::string_view kUnderAge = "Tulv 只面向年满 18 岁的玩家。";
inline constexpr std::string_view kBadPartnerGender = "伴侣性别只能选男、女或都可以。";

enum class Gender { female, male, other };
std::string_view gender_text(Gender gender);

// The service's record of the player. A plain value: copies are deep.
struct Account {
    std::string id;
    std::string display_name;
    std::optional<std::string> nickname;
    std::optional<std::string> family_name;
    std::optional<std::string> birth_date;  // as received; read as YYYY-MM-DD when checked
    std::optional<Gender> gender;
    std::optional<Gender> partner_gender;  // none means either
    std::optional<std::string> current_character_id;
    std::map<std::string, std::vector<std::string>> questionnaire;  // ordered by key bytes
    std::uint8_t content_level = 0;
    std::uint8_t content_level_max = 0;
    bool operator==(const Account&) const = default;
};

// The onboarding basics.
struct Basics {
    std::string nickname;
    std::string birth_date;
    Gender gender = Gender::other;
    std::optional<Gender> partner_gender;
};

// The account's basics: only when nickname, birth date and gender are all
// present.
std::optional<Basics> account_basics(const Account& account);

// Reads an Account from the whole text (reply body, cache file): a repeated
// key anywhere or trailing text makes it unreadable. The error is technical;
// callers answer their own sentence.
Result<Account> read_account_text(std::string_view text);
// Reads an Account from a parsed value by the same rules, except that a
// parsed value no longer shows how an integer was written: any integer from 0
// to 255 passes as a level (a written -0 reads as 0 here).
Result<Account> read_account_value(const nlohmann::json& value);

// The basics' checks: nickname, birth date (a real date, not after today,
// age 18 to 120) and partner gender (not "other"). `today` is injectable for
// tests; the one-argument forms use `local_today`.
Result<> check_profile_basics(const Basics& basics, CivilDate today);
Result<> check_profile_basics(const Basics& basics);

// The checks every account from the service or the cache must pass.
Result<> check_account(const Account& account, CivilDate today);
Result<> check_account(const Account& account);

// Reads and checks in one step; a reading failure answers
// "账号服务返回了无效的账号资料。".
Result<Account> parse_account_record(nlohmann::json value, CivilDate today);
Result<Account> parse_account_record(nlohmann::json value);

// Compact JSON with all eleven keys in record order (absent members as null,
// questionnaire keys sorted): the form of `work/cache/account.json`.
std::string write_account(const Account& account);

// {"level":L,"max":M}
std::string write_content_level(std::uint8_t level, std::uint8_t max);

}  // namespace tulv::account
