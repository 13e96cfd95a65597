// The chat window's pending intent and unsent text. Other windows leave
// something for the chat page (a prefilled draft from the game window, a
// voice-input request from the pet, a day to talk about), the chat window is
// opened and told with "chat-intent", and the page takes the intent. The page
// also keeps its unsent input here so that it survives hiding the window.
// Two parts, each behind its own lock, never held together; nothing is
// written to disk. The commands run on the main thread; the update flow reads
// `chat_in_use` from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation::chat_intent {

inline constexpr std::size_t kPrefillLimit = 2000;
inline constexpr std::size_t kUnsentLimit = 10000;
inline constexpr std::string_view kPrefillInvalid = "预填的话无效。";
inline constexpr std::string_view kDraftTooLong = "草稿太长。";
inline constexpr std::string_view kDayInvalid = "日期无效。";
inline constexpr std::string_view kChatBroken = "聊天状态异常。";
inline constexpr std::string_view kVoiceFromPetOnly = "请在桌面人物上使用语音输入。";
inline constexpr std::string_view kChatIntentEvent = "chat-intent";

struct Pending {
    std::optional<std::string> draft;
    bool voice = false;
};

struct Intent {
    Guarded<std::string> unsent;
    Guarded<Pending> pending;
};

// The answer of `take_chat_intent`.
struct Taken {
    std::optional<std::string> draft;
    bool voice = false;
    std::string unsent;
    bool operator==(const Taken&) const = default;
};

// {"draft": text or null, "voice", "unsent"}.
nlohmann::json write_taken(const Taken& taken);

// A prefill is not blank and has at most 2000 characters, counted untrimmed.
Result<> check_prefill(std::string_view text);
// The draft after one more prefill: a draft that is not blank keeps its
// lines (trailing white space cut) and gains the text as a new line; a blank
// or missing one is replaced.
std::string join_draft(const std::optional<std::string>& old, const std::string& text);
// Four digits, "-", two digits, "-", two digits; the calendar is not checked.
Result<> check_day(std::string_view day);

// The state operations behind the commands.
Result<> add_prefill(Intent& intent, const std::string& text);
Result<> ask_for_voice(Intent& intent);
// Copies the unsent text first and only then takes the pending intent out,
// so a broken lock never loses a draft that was already taken.
Result<Taken> take(Intent& intent);
Result<> save_unsent(Intent& intent, const std::string& text);
// The chat window was hidden or destroyed: the pending intent goes, the
// unsent text stays.
void chat_window_closed(Intent& intent);
// Whether the player has text in the chat that an unattended restart would
// lose (also when either part cannot be read).
bool chat_in_use(Intent& intent);

// The commands.
Result<> compose_to_her(const commands::Call& call, std::string text);
Result<> chat_with_voice(const commands::Call& call);
Result<> talk_about_day(const commands::Call& call, std::optional<std::string> day);
Result<nlohmann::json> take_chat_intent(const commands::Call& call);
Result<> save_chat_draft(const commands::Call& call, std::string text);

}  // namespace tulv::conversation::chat_intent
