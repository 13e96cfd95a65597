// The records carried in the data of a turn's stream events and their
// readers. Every reader takes the data text of one event and gives the record
// or the one sentence that fails the whole turn; nothing of a malformed event
// is kept, but why its data did not read goes to the process-wide log
// ("json_unreadable"). The English texts of the line checks are the service
// contract's own and reach the caller unchanged. Any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace tulv::conversation::turn_events {

inline constexpr std::string_view kTaskError = "轮次任务协议错误。";
inline constexpr std::string_view kReplyError = "轮次表演协议错误。";
inline constexpr std::string_view kCardError = "轮次小卡协议错误。";
inline constexpr std::string_view kRepliesError = "轮次回答选项协议错误。";
inline constexpr std::string_view kClaimError = "轮次占领行协议错误。";
inline constexpr std::string_view kSpeechError = "轮次朗读协议错误。";
inline constexpr std::string_view kMediaError = "轮次媒体协议错误。";
inline constexpr std::string_view kErrorEventError = "轮次失败协议错误。";
inline constexpr std::string_view kLineLength = "The line must be 1-2000 characters.";
inline constexpr std::string_view kLineControl = "The line contains invalid control characters.";
inline constexpr std::string_view kLaterTarget = "The later target must be 1-80 characters.";
inline constexpr std::string_view kLaterAction = "The later action must be 1-300 characters.";
inline constexpr std::string_view kLaterLine = "The later line must be 1-2000 characters without control characters.";

// Each written as its name, or as an object whose one member of that name
// holds null.
enum class Emotion { calm, happy, concerned, sad, curious, shy };
BOOST_DESCRIBE_ENUM(Emotion, calm, happy, concerned, sad, curious, shy)
constexpr record::EnumRules json_enum_rules(const Emotion*) { return {.unit_object = true}; }
enum class Tone { gentle, bright, quiet, serious, playful };
BOOST_DESCRIBE_ENUM(Tone, gentle, bright, quiet, serious, playful)
constexpr record::EnumRules json_enum_rules(const Tone*) { return {.unit_object = true}; }
enum class Motion { still, nod, tilt_head, soft_smile, look_down, thoughtful_pause };
BOOST_DESCRIBE_ENUM(Motion, still, nod, tilt_head, soft_smile, look_down, thoughtful_pause)
constexpr record::EnumRules json_enum_rules(const Motion*) { return {.unit_object = true}; }

std::string_view emotion_text(Emotion value);
std::string_view tone_text(Tone value);
std::string_view motion_text(Motion value);

// The follow-up of a line: an action that needs a video of its own, or a
// change to another idle pose.
// Written as an object whose "kind" names it, or as an array of the kind and
// the fields (["action", action, text], ["pose", target]).
struct LaterAction {
    std::string action;
    std::optional<std::string> text;
    bool operator==(const LaterAction&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaterAction, (), (action, text))
struct LaterPose {
    std::string target;
    bool operator==(const LaterPose&) const = default;
};
BOOST_DESCRIBE_STRUCT(LaterPose, (), (target))
using Later = std::variant<LaterAction, LaterPose>;

// The character's line.
struct TurnLine {
    std::string text;
    Emotion emotion = Emotion::calm;
    Tone tone = Tone::gentle;
    Motion motion = Motion::still;
    std::optional<Later> later;
    bool operator==(const TurnLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(TurnLine, (), (text, emotion, tone, motion, later))

// A card that the line hands over: a finished task run.
struct Delivery {
    std::string run;
    std::string title;
    bool operator==(const Delivery&) const = default;
};
BOOST_DESCRIBE_STRUCT(Delivery, (), (run, title))
constexpr record::Rules json_rules(const Delivery*) { return {.array_form = true}; }

// The voiced audio of the line (base64 MP3) with its marks.
struct Speech {
    std::string audio;
    std::optional<std::vector<double>> marks;
    bool operator==(const Speech&) const = default;
};
BOOST_DESCRIBE_STRUCT(Speech, (), (audio, marks))
constexpr record::Rules json_rules(const Speech*) { return {.array_form = true}; }

struct TurnMedia {
    std::string id;
    std::string kind;
    std::string status;
};
BOOST_DESCRIBE_STRUCT(TurnMedia, (), (id, kind, status))
constexpr record::Rules json_rules(const TurnMedia*) { return {.array_form = true}; }

// What one "reply" event carries.
struct ReplyEvent {
    TurnLine line;
    std::optional<Delivery> delivery;
    std::vector<std::string> replies;
    std::optional<std::uint32_t> claim;
};

// The task id of a "task" event.
Result<std::string> read_task_event(std::string_view data);
Result<ReplyEvent> read_reply_event(std::string_view data);
Result<Speech> read_speech_event(std::string_view data);
Result<TurnMedia> read_media_event(std::string_view data);
// The service's code of an "error" event, or the protocol text.
Result<std::string> read_error_event(std::string_view data);

// null for none, else {"run", "title"} in that order.
nlohmann::json write_delivery(const std::optional<Delivery>& delivery);
// {"kind": "action", "action", "text"} or {"kind": "pose", "target"}.
nlohmann::json write_later(const Later& later);

}  // namespace tulv::conversation::turn_events
