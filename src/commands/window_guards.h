// Which window may call a command. Every page may invoke every command; the
// command itself decides from the calling window's label, which the shell
// takes from the web view and never from the page. Labels compare whole and
// byte for byte; numbered labels ("pin-12", "capture-3", "entrance-4") are a
// fixed prefix and an unsigned decimal number that fits in 64 bits.
//
// A guard answers success (the number, for numbered labels) or its refusal
// text, which the command returns at once, before touching any state. Pure
// functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tulv::commands::window_guards {

// The fixed labels.
inline constexpr std::string_view kPet = "pet";
inline constexpr std::string_view kChat = "chat";
inline constexpr std::string_view kGame = "game";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kOnboarding = "onboarding";
inline constexpr std::string_view kFilm = "film";
inline constexpr std::string_view kUpdate = "update";

// The prefixes of numbered labels.
inline constexpr std::string_view kEntrancePrefix = "entrance-";
inline constexpr std::string_view kCapturePrefix = "capture-";
inline constexpr std::string_view kPinPrefix = "pin-";

inline constexpr std::string_view kWindowRefused = "这个窗口不能调用。";
inline constexpr std::string_view kChatWindowOnly = "只有聊天窗口可以调用。";
inline constexpr std::string_view kPetOrChatWindowOnly = "只有角色窗口和聊天窗口可以调用。";
inline constexpr std::string_view kPinWindowOnly = "只有贴图窗口能这样调用。";
inline constexpr std::string_view kLoginWindowOnly = "请从登录窗口登录。";
inline constexpr std::string_view kOnboardingWindowOnly = "只有 onboarding 窗口可以调用。";
inline constexpr std::string_view kCaptureWindowOnly = "只有截图窗口能这样调用。";
inline constexpr std::string_view kVoiceWindowOnly = "请从聊天窗口使用语音输入。";
inline constexpr std::string_view kVoiceRequestInvalid = "录音请求无效。";

// A fixed list of allowed labels; each call site names one of the lists
// below (the command table checks that no other is used).
using LabelList = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 1> kGameOnly = {kGame};
inline constexpr std::array<std::string_view, 1> kPetOnly = {kPet};
inline constexpr std::array<std::string_view, 1> kChatOnly = {kChat};
inline constexpr std::array<std::string_view, 1> kUpdateOnly = {kUpdate};
inline constexpr std::array<std::string_view, 1> kOnboardingOnly = {kOnboarding};
inline constexpr std::array<std::string_view, 2> kPetGame = {kPet, kGame};
inline constexpr std::array<std::string_view, 2> kPetChat = {kPet, kChat};
inline constexpr std::array<std::string_view, 2> kGameChat = {kGame, kChat};
inline constexpr std::array<std::string_view, 2> kOnboardingGame = {kOnboarding, kGame};
inline constexpr std::array<std::string_view, 3> kPetGameChat = {kPet, kGame, kChat};
inline constexpr std::array<std::string_view, 3> kOnboardingGameLogin = {kOnboarding, kGame, kLogin};
inline constexpr std::array<std::string_view, 4> kGamePetUpdateLogin = {kGame, kPet, kUpdate, kLogin};

// Every list in use, for the table's check.
inline constexpr std::array<LabelList, 12> kLabelLists = {
    kGameOnly, kPetOnly,         kChatOnly,         kUpdateOnly,          kOnboardingOnly,      kPetGame,
    kPetChat,  kGameChat,        kOnboardingGame,   kPetGameChat,         kOnboardingGameLogin, kGamePetUpdateLogin,
};

// True when one entry has the same bytes as `label`.
bool label_in_list(std::string_view label, LabelList list);

// The number after `prefix`: one or more digits, an optional leading plus
// sign, leading zeros allowed, at most 2^64 - 1. Nothing for anything else.
std::optional<std::uint64_t> numbered_label(std::string_view label, std::string_view prefix);

Result<> require_window(std::string_view label, LabelList list);
Result<> require_chat_window(std::string_view label);
Result<> require_pet_or_chat_window(std::string_view label);
Result<std::uint64_t> require_pin_window(std::string_view label);
Result<std::uint64_t> require_capture_window(std::string_view label);
Result<> require_login_window(std::string_view label);
Result<> require_onboarding_window(std::string_view label);
// The chat window, and a recording request id of exactly 32 hexadecimal
// digits (either case).
Result<> require_chat_window_voice(std::string_view label, std::string_view request_id);

// One label with a command's own refusal text (the inline tests of single
// commands, such as the settings save's "game").
Result<> require_label(std::string_view label, std::string_view admitted, std::string_view refusal);

// The windows allowed to write client log records: the seven fixed labels and
// every label that begins with one of the three numbered prefixes.
bool is_app_window(std::string_view label);

}  // namespace tulv::commands::window_guards
