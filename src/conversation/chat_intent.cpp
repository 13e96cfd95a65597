#include "conversation/chat_intent.h"

#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "conversation/chat_window.h"
#include "commands/call.h"
#include "core/state.h"
#include "shell/pages.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace tulv::conversation::chat_intent {
namespace {

bool is_blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

std::string_view trim_end(std::string_view text) {
    // Trimming both ends of the suffix that starts at the first character
    // that is not white space leaves exactly the end trimmed.
    const auto trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return {};
    const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
    return text.substr(0, start + trimmed.size());
}

// Opens the chat window (when it can be opened yet) and tells the page that
// an intent waits. The intent is stored before, so a failure here leaves it
// for the next opening.
Result<> open_and_tell(const commands::Call& call) {
    auto& ctx = call.context<Context>();
    TRY(chat_window::open_or_hide_chat(ctx, true));
    try {
        ctx.shell.pages.emit_to("chat", std::string(kChatIntentEvent), "null");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

}  // namespace

nlohmann::json write_taken(const Taken& taken) {
    return nlohmann::json{{"draft", taken.draft ? nlohmann::json(*taken.draft) : nlohmann::json(nullptr)},
                          {"voice", taken.voice},
                          {"unsent", taken.unsent}};
}

Result<> check_prefill(std::string_view text) {
    if (is_blank(text) || utf8::length(text) > kPrefillLimit) return fail(std::string(kPrefillInvalid));
    return {};
}

std::string join_draft(const std::optional<std::string>& old, const std::string& text) {
    if (!old || is_blank(*old)) return text;
    return std::string(trim_end(*old)) + "\n" + text;
}

Result<> check_day(std::string_view day) {
    if (day.size() != 10) return fail(std::string(kDayInvalid));
    for (std::size_t i = 0; i < day.size(); ++i) {
        const bool ok = (i == 4 || i == 7) ? day[i] == '-' : ascii::is_digit(day[i]);
        if (!ok) return fail(std::string(kDayInvalid));
    }
    return {};
}

Result<> add_prefill(Intent& intent, const std::string& text) {
    auto pending = intent.pending.lock();
    if (!pending) return fail(std::string(kChatBroken));
    (*pending)->draft = join_draft((*pending)->draft, text);
    return {};
}

Result<> ask_for_voice(Intent& intent) {
    auto pending = intent.pending.lock();
    if (!pending) return fail(std::string(kChatBroken));
    (*pending)->voice = true;
    return {};
}

Result<Taken> take(Intent& intent) {
    Taken taken;
    {
        auto unsent = intent.unsent.lock();
        if (!unsent) return fail(std::string(kChatBroken));
        taken.unsent = **unsent;
    }
    auto pending = intent.pending.lock();
    if (!pending) return fail(std::string(kChatBroken));
    taken.draft = std::exchange((*pending)->draft, std::nullopt);
    taken.voice = std::exchange((*pending)->voice, false);
    return taken;
}

Result<> save_unsent(Intent& intent, const std::string& text) {
    if (utf8::length(text) > kUnsentLimit) return fail(std::string(kDraftTooLong));
    auto unsent = intent.unsent.lock();
    if (!unsent) return fail(std::string(kChatBroken));
    **unsent = text;
    return {};
}

void chat_window_closed(Intent& intent) {
    auto pending = intent.pending.lock_ignoring_poison();
    *pending = Pending{};
}

bool chat_in_use(Intent& intent) {
    {
        auto unsent = intent.unsent.lock();
        if (!unsent || !is_blank(**unsent)) return true;
    }
    auto pending = intent.pending.lock();
    return !pending || ((*pending)->draft && !is_blank(*(*pending)->draft));
}

Result<> compose_to_her(const commands::Call& call, std::string text) {
    TRY(check_prefill(text));
    TRY(add_prefill(call.context<Context>().conversation.intent(), text));
    return open_and_tell(call);
}

Result<> chat_with_voice(const commands::Call& call) {
    if (call.label != "pet") return fail(std::string(kVoiceFromPetOnly));
    TRY(ask_for_voice(call.context<Context>().conversation.intent()));
    return open_and_tell(call);
}

Result<> talk_about_day(const commands::Call& call, std::optional<std::string> day) {
    auto& ctx = call.context<Context>();
    if (day) TRY(check_day(*day));
    const bool open = day.has_value();
    TRY(core::change_state(ctx.core, [&](core::AppSnapshot& s) { s.chat.dayContext = std::move(day); }));
    if (!open) return {};
    // The day reaches the page through the snapshot; the intent lock is only
    // checked so a broken chat state is reported before the window opens.
    if (!ctx.conversation.intent().pending.lock()) return fail(std::string(kChatBroken));
    return open_and_tell(call);
}

Result<nlohmann::json> take_chat_intent(const commands::Call& call) {
    const auto taken = TRY(take(call.context<Context>().conversation.intent()));
    return write_taken(taken);
}

Result<> save_chat_draft(const commands::Call& call, std::string text) {
    return save_unsent(call.context<Context>().conversation.intent(), text);
}

}  // namespace tulv::conversation::chat_intent
