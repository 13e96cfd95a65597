#include "settings/shortcut_text.h"
#include "base/ascii.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace tulv::settings::shortcut_text {
namespace {

constexpr std::string_view kOneKeyOnly = "只能包含一个普通按键。";
constexpr std::string_view kKeySet = "仅支持字母、数字、F1–F12、Space 或 Enter。";
constexpr std::string_view kTwoModifiers = "至少需要 Cmd、Ctrl、Alt、Shift 中的两个修饰键。";
constexpr std::string_view kMissingKey = "缺少普通按键。";
constexpr std::string_view kBadFormat = "格式不正确。";

// Case folding of the shortcut syntax is ASCII only: a non-ASCII letter that
// upper-cases to a Latin one must not become that key.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<shell::Modifier> modifier_named(std::string_view lower) {
    if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta") return shell::Modifier::cmd;
    if (lower == "ctrl" || lower == "control") return shell::Modifier::ctrl;
    if (lower == "alt") return shell::Modifier::alt;
    if (lower == "shift") return shell::Modifier::shift;
    return std::nullopt;
}

std::vector<std::string_view> split_plus(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto plus = text.find('+');
        pieces.push_back(text.substr(0, plus));
        if (plus == std::string_view::npos) return pieces;
        text.remove_prefix(plus + 1);
    }
}

std::optional<std::uint8_t> parse_u8(std::string_view digits) {
    std::uint8_t value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool is_single_letter_or_digit(std::string_view upper) {
    return upper.size() == 1 && ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'));
}

// The normaliser's key set: the piece's upper-case form, or nothing.
std::optional<std::string> normalised_key(std::string_view piece) {
    const std::string upper = ascii_upper(piece);
    if (is_single_letter_or_digit(upper)) return upper;
    if (upper == "SPACE") return std::string("Space");
    if (upper == "ENTER") return std::string("Enter");
    if (upper.size() > 1 && upper[0] == 'F') {
        const auto number = parse_u8(std::string_view(upper).substr(1));
        if (number && *number >= 1 && *number <= 12) return upper;
    }
    return std::nullopt;
}

std::string with_label(std::string_view label, std::string_view rest) {
    std::string out(label);
    out += rest;
    return out;
}

int count_bits(std::uint8_t bits) {
    int n = 0;
    for (; bits; bits &= static_cast<std::uint8_t>(bits - 1)) ++n;
    return n;
}

}  // namespace

Result<std::string> parse_shortcut(std::string_view text, std::string_view label) {
    shell::Shortcut shortcut;
    std::optional<std::string> key;
    for (const auto raw : split_plus(text)) {
        const auto piece = utf8::trim_white_space(raw);
        if (piece.empty()) continue;
        // Modifier names are tested first, so "x+alt+ctrl" is still Ctrl+Alt+X.
        if (const auto modifier = modifier_named(ascii::to_lower(piece))) {
            shortcut.modifiers |= static_cast<std::uint8_t>(*modifier);
            continue;
        }
        if (key) return fail(with_label(label, kOneKeyOnly));
        key = normalised_key(piece);
        if (!key) return fail(with_label(label, kKeySet));
    }
    if (count_bits(shortcut.modifiers) < 2) return fail(with_label(label, kTwoModifiers));
    if (!key) return fail(with_label(label, kMissingKey));

    shortcut.key = std::move(*key);
    std::string joined = shell::shortcut_text(shortcut);
    // What registration cannot parse must not be saved as a valid shortcut.
    if (!shell::parse_shortcut(joined)) return fail(with_label(label, kBadFormat));
    return joined;
}

Result<shell::Shortcut> parse_summon_shortcut(std::string_view text) {
    auto parsed = shell::parse_shortcut(text);
    if (!parsed) return fail(with_label(kSummonLabel, kBadFormat));
    return parsed;
}

Result<shell::Shortcut> parse_capture_shortcut(std::string_view text) {
    auto parsed = shell::parse_shortcut(text);
    if (!parsed) return fail(with_label(kCaptureLabel, kBadFormat));
    return parsed;
}

}  // namespace tulv::settings::shortcut_text
