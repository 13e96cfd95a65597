#include "commands/window_guards.h"

#include <limits>
#include <string>

#include "base/ascii.h"

namespace tulv::commands::window_guards {
namespace {

Result<> refuse(std::string_view text) { return fail(std::string(text)); }

}  // namespace

bool label_in_list(std::string_view label, LabelList list) {
    for (const auto entry : list)
        if (entry == label) return true;
    return false;
}

std::optional<std::uint64_t> numbered_label(std::string_view label, std::string_view prefix) {
    if (!label.starts_with(prefix)) return std::nullopt;
    std::string_view rest = label.substr(prefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Result<> require_window(std::string_view label, LabelList list) {
    return label_in_list(label, list) ? Result<>() : refuse(kWindowRefused);
}

Result<> require_chat_window(std::string_view label) { return require_label(label, kChat, kChatWindowOnly); }

Result<> require_pet_or_chat_window(std::string_view label) {
    return label == kPet || label == kChat ? Result<>() : refuse(kPetOrChatWindowOnly);
}

Result<std::uint64_t> require_pin_window(std::string_view label) {
    if (auto number = numbered_label(label, kPinPrefix)) return *number;
    return fail(std::string(kPinWindowOnly));
}

Result<std::uint64_t> require_capture_window(std::string_view label) {
    if (auto number = numbered_label(label, kCapturePrefix)) return *number;
    return fail(std::string(kCaptureWindowOnly));
}

Result<> require_login_window(std::string_view label) { return require_label(label, kLogin, kLoginWindowOnly); }

Result<> require_onboarding_window(std::string_view label) {
    return require_label(label, kOnboarding, kOnboardingWindowOnly);
}

Result<> require_chat_window_voice(std::string_view label, std::string_view request_id) {
    TRY(require_label(label, kChat, kVoiceWindowOnly));
    if (!ascii::is_hex_id(request_id, 32, ascii::HexLetters::either_case)) return refuse(kVoiceRequestInvalid);
    return {};
}

Result<> require_label(std::string_view label, std::string_view admitted, std::string_view refusal) {
    return label == admitted ? Result<>() : refuse(refusal);
}

bool is_app_window(std::string_view label) {
    static constexpr std::array<std::string_view, 7> kFixed = {kPet, kLogin, kGame, kOnboarding, kFilm, kChat, kUpdate};
    return label_in_list(label, kFixed) || label.starts_with(kCapturePrefix) || label.starts_with(kPinPrefix) ||
           label.starts_with(kEntrancePrefix);
}

}  // namespace tulv::commands::window_guards
