#include "base/ids.h"

#include <boost/throw_exception.hpp>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace tulv {
namespace {

constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << 41) - 1;

std::uint64_t system_ms() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t load_be(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

std::string to_hex(const std::array<unsigned char, 16>& bytes, bool hyphens) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
        hex::append(out, bytes[i]);
    }
    return out;
}

}  // namespace

std::array<unsigned char, 16> IdMaker::next_bytes() {
    // Eight bytes seed a new millisecond's counter, four fill the tail.
    unsigned char random[12];
    if (RAND_bytes(random, static_cast<int>(sizeof random)) != 1) boost::throw_with_location(std::runtime_error("random source failed"));
    IdStamp stamp;
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t now = m_clock ? m_clock() : system_ms();
        stamp = next_id_stamp(m_last, now, load_be(random, 8));
        m_last = stamp;
    }
    // 48 bits of milliseconds, version 7, the counter's top 12 bits, variant
    // 10, the counter's other 30 bits, 32 random bits.
    std::array<unsigned char, 16> b{};
    for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(stamp.ms >> (40 - 8 * i));
    b[6] = static_cast<unsigned char>(0x70 | ((stamp.counter >> 38) & 0x0F));
    b[7] = static_cast<unsigned char>(stamp.counter >> 30);
    b[8] = static_cast<unsigned char>(0x80 | ((stamp.counter >> 24) & 0x3F));
    b[9] = static_cast<unsigned char>(stamp.counter >> 16);
    b[10] = static_cast<unsigned char>(stamp.counter >> 8);
    b[11] = static_cast<unsigned char>(stamp.counter);
    for (std::size_t i = 0; i < 4; ++i) b[12 + i] = random[8 + i];
    return b;
}

std::string IdMaker::request_id() { return to_hex(next_bytes(), true); }

std::string IdMaker::uuid_v7_hex() { return to_hex(next_bytes(), false); }

IdMaker& process_ids() {
    static IdMaker maker;
    return maker;
}

IdStamp next_id_stamp(std::optional<IdStamp> last, std::uint64_t now_ms, std::uint64_t seed) {
    if (!last || now_ms > last->ms) return {now_ms, seed & kSeedMask};
    if (last->counter >= kIdCounterMax) return {last->ms + 1, seed & kSeedMask};
    return {last->ms, last->counter + 1};
}

std::string new_request_id() { return process_ids().request_id(); }

std::string new_uuid_v7_hex() { return process_ids().uuid_v7_hex(); }

bool is_uuid_v7_hex(std::string_view text) {
    if (!ascii::is_hex_id(text, 32)) return false;
    const char variant = text[16];
    return text[12] == '7' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

Result<> check_display_name(std::string_view name) {
    const auto refuse = [] { return fail(std::string(kDisplayNameError)); };
    if (!utf8::is_valid(name)) return refuse();
    const std::size_t count = utf8::length(name);
    if (count == 0 || count > 40) return refuse();
    if (utf8::trim_white_space(name).size() != name.size()) return refuse();
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = utf8::decode(name, pos);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return refuse();
    }
    return {};
}

}  // namespace tulv
