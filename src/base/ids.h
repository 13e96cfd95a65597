// Time-ordered ids (UUID version 7, random bits from OpenSSL) and the checks
// that ids and names from windows, files and the service must pass.
//
// Ids made by one maker sort in the order they were made, also within one
// millisecond: the 42 bits after the version hold a counter (RFC 9562's
// fixed-length dedicated counter). The service and the logs order by these
// ids, so the process makes its ids with one maker on the system clock. Any
// thread: a maker's last millisecond and counter sit behind one short lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv {

// The millisecond and the counter that an id carries.
struct IdStamp {
    std::uint64_t ms = 0;
    std::uint64_t counter = 0;  // 42 bits
};

// Makes ids from one clock of Unix milliseconds (none: the system clock).
// The process's own maker sits behind `new_request_id` and
// `new_uuid_v7_hex`; a test that holds or steps the clock makes its own.
class IdMaker {
public:
    using Clock = std::function<std::uint64_t()>;
    explicit IdMaker(Clock clock = {}) : m_clock(std::move(clock)) {}
    IdMaker(const IdMaker&) = delete;
    IdMaker& operator=(const IdMaker&) = delete;

    // 36 characters, lower case, hyphenated: the form of request ids.
    std::string request_id();
    // 32 lower-case hex digits: the form of the service's object ids, turn
    // and delivery ids and the logger's session id.
    std::string uuid_v7_hex();

private:
    std::array<unsigned char, 16> next_bytes();

    // The clock is read under the lock, so stamps follow the order in which
    // callers took it.
    std::mutex m_mutex;
    std::optional<IdStamp> m_last;
    Clock m_clock;
};

// The process's maker.
IdMaker& process_ids();

// `process_ids().request_id()` and `process_ids().uuid_v7_hex()`.
std::string new_request_id();
std::string new_uuid_v7_hex();

// True for 32 lower-case hex digits with version digit 7 and variant 8, 9, a or b.
bool is_uuid_v7_hex(std::string_view text);

inline constexpr std::uint64_t kIdCounterMax = (std::uint64_t{1} << 42) - 1;

// The stamp of the next id, after `last` (none before the first id). A later
// millisecond starts the counter afresh from `seed` cut below 2^41, which
// leaves room to count up. A reading at or before the last millisecond (the
// same millisecond, or a clock that stepped back) keeps that millisecond and
// raises the counter by one, so the order holds whatever the clock does; a
// counter that would pass 42 bits moves the millisecond on by one instead.
IdStamp next_id_stamp(std::optional<IdStamp> last, std::uint64_t now_ms, std::uint64_t seed);

inline constexpr std::string_view kDisplayNameError = "名字要 1–40 个字，首尾不留空白。";

// 1 to 40 scalar values, no surrounding white space, no control character.
Result<> check_display_name(std::string_view name);

}  // namespace tulv
