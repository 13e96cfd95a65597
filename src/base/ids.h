// Time-ordered ids (UUID version 7, random bits from OpenSSL) and the checks
// that ids and names from windows, files and the service must pass.
//
// Ids made by this process sort in the order they were made, also within one
// millisecond: the 42 bits after the version hold a counter (RFC 9562's
// fixed-length dedicated counter). The service and the logs order by these
// ids. Any thread: the last millisecond and counter sit behind one short lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv {

// 36 characters, lower case, hyphenated: the form of request ids.
std::string new_request_id();

// 32 lower-case hex digits: the form of the service's object ids, turn and
// delivery ids and the logger's session id.
std::string new_uuid_v7_hex();

// True for 32 lower-case hex digits with version digit 7 and variant 8, 9, a or b.
bool is_uuid_v7_hex(std::string_view text);

// The millisecond and the counter that an id carries.
struct IdStamp {
    std::uint64_t ms = 0;
    std::uint64_t counter = 0;  // 42 bits
};

inline constexpr std::uint64_t kIdCounterMax = (std::uint64_t{1} << 42) - 1;

// The stamp of the next id, after `last` (none before the first id). A later
// millisecond starts the counter afresh from `seed` cut below 2^41, which
// leaves room to count up. A reading at or before the last millisecond (the
// same millisecond, or a clock that stepped back) keeps that millisecond and
// raises the counter by one, so the order holds whatever the clock does; a
// counter that would pass 42 bits moves the millisecond on by one instead.
IdStamp next_id_stamp(std::optional<IdStamp> last, std::uint64_t now_ms, std::uint64_t seed);

// Unix milliseconds as the ids read them; tests freeze or step the clock,
// and nullptr gives the system clock back.
void set_id_clock_for_tests(std::function<std::uint64_t()> clock);

inline constexpr std::string_view kDisplayNameError = "名字要 1–40 个字，首尾不留空白。";

// 1 to 40 scalar values, no surrounding white space, no control character.
Result<> check_display_name(std::string_view name);

}  // namespace tulv
