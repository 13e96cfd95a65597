// The account's dates and instants: the local calendar day, birth dates as the
// onboarding page writes them, completed years of age, and whole Unix seconds
// for expiries. Pure apart from the clocks; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tulv::account {

using CivilDate = std::chrono::year_month_day;

// Today's date in the computer's local time zone.
CivilDate local_today();

// Exactly four-digit year, two-digit month and day joined by hyphens, naming
// a real date. The onboarding page sends this form; other spellings are not
// guessed at.
std::optional<CivilDate> parse_birth_date(std::string_view text);

// Completed years: the year difference, less one while this year's birthday
// (month, day) is still to come. Born on 29 February, the birthday has come
// on 1 March of a common year, not on 28 February.
int age_on(CivilDate birth, CivilDate today);

// Whole seconds since 1970-01-01 UTC, truncated; 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);
std::uint64_t unix_seconds_now();

}  // namespace tulv::account
