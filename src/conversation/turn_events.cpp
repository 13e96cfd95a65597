#include "conversation/turn_events.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "log/logger.h"

namespace tulv::conversation::turn_events {
namespace {

using nlohmann::json;

// The turn fails in its own words; why the data did not read stays in the
// log under `what`.
std::unexpected<std::string> refuse(std::string_view what, std::string_view reason, std::string_view text) {
    log::log_unreadable_json(what, reason);
    return fail(std::string(text));
}

// The task id; the service may add members.
struct TaskEvent {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(TaskEvent, (), (id))

// The service's code of a failed turn, as an object or a one-field array.
struct ErrorEvent {
    std::string error;
};
BOOST_DESCRIBE_STRUCT(ErrorEvent, (), (error))
constexpr record::Rules json_rules(const ErrorEvent*) { return {.array_form = true}; }

bool is_blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

bool has_refused_control(std::string_view text) {
    return text.find('\0') != std::string_view::npos || text.find('\v') != std::string_view::npos;
}

// The first member of `object` that is none of `names`, if any.
std::optional<std::string> unknown_member(const json& object, std::initializer_list<std::string_view> names) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const auto name : names) known = known || key == name;
        if (!known) return key;
    }
    return std::nullopt;
}

// The follow-up's object form: an object as it stands, or the array form
// spelt out.
std::optional<json> later_object(const json& value) {
    if (value.is_object()) return value;
    if (!value.is_array() || value.empty() || !value[0].is_string()) return std::nullopt;
    const auto& kind = value[0].get_ref<const std::string&>();
    if (kind == "action" && value.size() == 3) return json{{"kind", kind}, {"action", value[1]}, {"text", value[2]}};
    if (kind == "pose" && value.size() == 2) return json{{"kind", kind}, {"target", value[1]}};
    return std::nullopt;
}

// A record read from an object that holds no member besides `names`: the
// service's line and its parts are closed, and a member this reader does
// not know fails the turn.
template <class T>
Result<T> read_closed(const json& value, std::initializer_list<std::string_view> names) {
    if (value.is_object())
        if (const auto unknown = unknown_member(value, names)) return fail(*unknown + ": not a member of this record");
    return record::read_value<T>(value);
}

}  // namespace
}  // namespace tulv::conversation::turn_events

namespace tulv::record {

using conversation::turn_events::Later;

// The follow-up by its kind, in its object or array form.
template <>
struct Codec<Later> {
    static std::string expected() { return "a later action or pose"; }
    static std::string plural() { return "later actions or poses"; }
    static Result<> read(const Json& value, Later& out, const Context& context) {
        namespace te = conversation::turn_events;
        const auto object = te::later_object(value);
        const std::string* kind = object ? json_io::text_member(*object, "kind") : nullptr;
        if (kind && *kind == "action")
            return take(te::read_closed<te::LaterAction>(*object, {"kind", "action", "text"}), out, context);
        if (kind && *kind == "pose") return take(te::read_closed<te::LaterPose>(*object, {"kind", "target"}), out, context);
        return context.wrong(expected());
    }
    template <class T>
    static Result<> take(Result<T> read, Later& out, const Context& context) {
        if (!read) return context.wrong(expected());
        out = std::move(*read);
        return {};
    }
    static void write(Writer& writer, const Later& later) {
        writer.value(conversation::turn_events::write_later(later));
    }
};

}  // namespace tulv::record

namespace tulv::conversation::turn_events {
namespace {

Result<> check_line(const TurnLine& line) {
    const auto length = utf8::length(line.text);
    if (is_blank(line.text) || length > 2000) return fail(std::string(kLineLength));
    if (has_refused_control(line.text)) return fail(std::string(kLineControl));
    if (!line.later) return {};
    if (const auto* pose = std::get_if<LaterPose>(&*line.later)) {
        const auto target = utf8::length(pose->target);
        if (target < 1 || target > 80) return fail(std::string(kLaterTarget));
        return {};
    }
    const auto& action = std::get<LaterAction>(*line.later);
    if (is_blank(action.action) || utf8::length(action.action) > 300) return fail(std::string(kLaterAction));
    if (action.text && (is_blank(*action.text) || utf8::length(*action.text) > 2000 ||
                        has_refused_control(*action.text)))
        return fail(std::string(kLaterLine));
    return {};
}

Result<Delivery> read_delivery(const json& value) {
    auto delivery = read_closed<Delivery>(value, {"run", "title"});
    if (!delivery) return refuse("turn_delivery", delivery.error(), kCardError);
    if (!is_uuid_v7_hex(delivery->run)) return fail(std::string(kCardError));
    return delivery;
}

Result<std::vector<std::string>> read_replies(const json& value) {
    auto replies = record::read_value<std::vector<std::string>>(value);
    if (!replies) return refuse("turn_replies", replies.error(), kRepliesError);
    if (replies->size() > 3) return fail(std::string(kRepliesError));
    for (const auto& text : *replies)
        if (is_blank(text) || utf8::length(text) > 40) return fail(std::string(kRepliesError));
    return replies;
}

// Only an integer written without fraction or exponent reads as an unsigned
// value here; the JSON reader keeps those apart. Zero claims nothing.
Result<std::optional<std::uint32_t>> read_claim(const json& value) {
    const auto number = record::read_value<std::uint32_t>(value);
    if (!number) return refuse("turn_claim", number.error(), kClaimError);
    if (*number == 0) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(*number);
}

}  // namespace

std::string_view emotion_text(Emotion value) { return record::enum_name(value); }
std::string_view tone_text(Tone value) { return record::enum_name(value); }
std::string_view motion_text(Motion value) { return record::enum_name(value); }

// A repeated member keeps its last value in the "reply" and "task" data (the
// lenient parse); the other events go through the strict reader, which
// refuses repeats.
Result<std::string> read_task_event(std::string_view data) {
    const auto read = record::read_json<TaskEvent>(data, record::RepeatedKeys::later_wins);
    if (!read) return refuse("turn_task", read.error(), kTaskError);
    if (!is_uuid_v7_hex(read->id)) return fail(std::string(kTaskError));
    return read->id;
}

Result<ReplyEvent> read_reply_event(std::string_view data) {
    auto value = record::read_json<json>(data, record::RepeatedKeys::later_wins);
    if (!value) return refuse("turn_reply", value.error(), kReplyError);
    if (!value->is_object()) return refuse("turn_reply", "expected an object", kReplyError);
    ReplyEvent out;
    // The parts are read before the line, each failing with its own text.
    if (const auto it = value->find("delivery"); it != value->end()) {
        out.delivery = TRY(read_delivery(*it));
        value->erase(it);
    }
    if (const auto it = value->find("replies"); it != value->end()) {
        out.replies = TRY(read_replies(*it));
        value->erase(it);
    }
    if (const auto it = value->find("claim"); it != value->end()) {
        out.claim = TRY(read_claim(*it));
        value->erase(it);
    }
    auto line = read_closed<TurnLine>(*value, {"text", "emotion", "tone", "motion", "later"});
    if (!line) return refuse("turn_reply", line.error(), kReplyError);
    TRY(check_line(*line));
    out.line = std::move(*line);
    return out;
}

Result<Speech> read_speech_event(std::string_view data) {
    auto speech = record::read_json<Speech>(data);
    if (!speech) return refuse("turn_speech", speech.error(), kSpeechError);
    return std::move(*speech);
}

Result<TurnMedia> read_media_event(std::string_view data) {
    auto media = record::read_json<TurnMedia>(data);
    if (!media) return refuse("turn_media", media.error(), kMediaError);
    if (!is_uuid_v7_hex(media->id) || (media->kind != "image" && media->kind != "video") || is_blank(media->status))
        return fail(std::string(kMediaError));
    return std::move(*media);
}

Result<std::string> read_error_event(std::string_view data) {
    auto event = record::read_json<ErrorEvent>(data);
    if (!event) return refuse("turn_error", event.error(), kErrorEventError);
    return std::move(event->error);
}

nlohmann::json write_delivery(const std::optional<Delivery>& delivery) {
    if (!delivery) return nullptr;
    return json{{"run", delivery->run}, {"title", delivery->title}};
}

nlohmann::json write_later(const Later& later) {
    if (const auto* pose = std::get_if<LaterPose>(&later)) return json{{"kind", "pose"}, {"target", pose->target}};
    const auto& action = std::get<LaterAction>(later);
    return json{{"kind", "action"},
                {"action", action.action},
                {"text", action.text ? json(*action.text) : json(nullptr)}};
}

}  // namespace tulv::conversation::turn_events
