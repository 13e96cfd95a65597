#include "shell/shortcuts.h"
#include "base/ascii.h"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace tulv::shell {
namespace {

struct ModifierName {
    Modifier modifier;
    std::string_view text;  // the system's spelling
    std::string_view gtk;   // GTK accelerator spelling
};

// Also the order in which texts and accelerators are written.
constexpr std::array<ModifierName, 4> kModifiers{{
    {Modifier::cmd, "Cmd", "<Super>"},
    {Modifier::ctrl, "Ctrl", "<Ctrl>"},
    {Modifier::alt, "Alt", "<Alt>"},
    {Modifier::shift, "Shift", "<Shift>"},
}};

std::optional<Modifier> modifier_named(std::string_view part) {
    for (const auto& m : kModifiers)
        if (ascii::iequals(part, m.text)) return m.modifier;
    return std::nullopt;
}

// The key in its written form, or nothing when the part names no key.
std::optional<std::string> key_named(std::string_view part) {
    if (part.size() == 1) {
        char c = part[0];
        if (c >= 'a' && c <= 'z') return std::string(1, char(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
        return std::nullopt;
    }
    if (ascii::iequals(part, "space")) return "Space";
    if (ascii::iequals(part, "enter")) return "Enter";
    if ((part[0] == 'F' || part[0] == 'f') && part.size() <= 3 && part[1] != '0') {
        int number = 0;
        for (char c : part.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 12) return "F" + std::to_string(number);
    }
    return std::nullopt;
}

}  // namespace

std::string shortcut_text(const Shortcut& shortcut) {
    std::string out;
    for (const auto& m : kModifiers) {
        if (!shortcut.has(m.modifier)) continue;
        out += m.text;
        out += '+';
    }
    return out + shortcut.key;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    Shortcut shortcut;
    int modifier_count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (part.empty()) return fail(fmt::format("快捷键“{}”格式不正确。", text));
        if (!shortcut.key.empty()) return fail("快捷键的普通按键必须写在最后，且只能有一个。");
        if (auto modifier = modifier_named(part)) {
            if (shortcut.has(*modifier)) return fail(fmt::format("快捷键中的修饰键“{}”重复。", part));
            shortcut.modifiers |= static_cast<std::uint8_t>(*modifier);
            ++modifier_count;
        } else if (auto key = key_named(part)) {
            shortcut.key = std::move(*key);
        } else {
            return fail(fmt::format("无法识别快捷键中的“{}”。", part));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (shortcut.key.empty()) return fail("快捷键缺少普通按键。");
    if (modifier_count < 2) return fail("快捷键需要 Cmd、Ctrl、Alt、Shift 中的两到四个修饰键。");
    return shortcut;
}

std::string gtk_accelerator(const Shortcut& shortcut) {
    std::string out;
    for (const auto& m : kModifiers)
        if (shortcut.has(m.modifier)) out += m.gtk;
    if (shortcut.key == "Space") return out + "space";
    if (shortcut.key == "Enter") return out + "Return";
    if (shortcut.key.size() == 1 && shortcut.key[0] >= 'A' && shortcut.key[0] <= 'Z')
        return out + char(shortcut.key[0] - 'A' + 'a');
    return out + shortcut.key;  // digits and F1..F12 are their own key names
}

}  // namespace tulv::shell
