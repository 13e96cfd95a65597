// ASCII-only character rules. Protocol names, schemes, hosts, keys and
// shortcut names compare without regard to ASCII case; other characters are
// never folded (a locale's rules could turn "ı" into "I").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tulv::ascii {

constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = to_lower(c);
    return out;
}

constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// The value of a hexadecimal digit (either case), or -1 for any other
// character.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class HexLetters : std::uint8_t { lower, either_case };

// Whether the text is exactly `length` hexadecimal digits, its letters a-f
// (or, with `either_case`, also A-F): the form of ids, digests and the
// random tails of file names, checked before any of them names a path or
// travels on.
constexpr bool is_hex_id(std::string_view text, std::size_t length, HexLetters letters = HexLetters::lower) {
    if (text.size() != length) return false;
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'F';
        if (hex_value(c) < 0 || (upper && letters == HexLetters::lower)) return false;
    }
    return true;
}

// Whether every character is an ASCII letter or digit or one of `extra`.
constexpr bool only_alnum_or(std::string_view text, std::string_view extra) {
    for (const char c : text)
        if (!is_alnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

}  // namespace tulv::ascii
