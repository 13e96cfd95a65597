#include "conversation/turn_events.h"

#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tulv::conversation::turn_events {
namespace {

using nlohmann::json;
using json_io::member;
using json_io::text_member;

constexpr std::array<std::string_view, 6> kEmotions = {"calm", "happy", "concerned", "sad", "curious", "shy"};
constexpr std::array<std::string_view, 5> kTones = {"gentle", "bright", "quiet", "serious", "playful"};
constexpr std::array<std::string_view, 6> kMotions = {"still",      "nod",       "tilt_head",
                                                      "soft_smile", "look_down", "thoughtful_pause"};

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// A repeated member keeps its last value here (the "reply" and "task" data);
// the other events go through the strict reader, which refuses repeats.
std::optional<json> parse_lenient(std::string_view data) {
    auto value = json_io::parse_lenient(data);
    if (!value) return std::nullopt;
    return std::move(*value);
}

bool is_blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

bool has_refused_control(std::string_view text) {
    return text.find('\0') != std::string_view::npos || text.find('\v') != std::string_view::npos;
}

bool only_members(const json& object, std::initializer_list<std::string_view> names) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const auto name : names) known = known || key == name;
        if (!known) return false;
    }
    return true;
}

// A name of the list as a string, or as an object with exactly one member of
// that name holding null.
template <class E, std::size_t N>
std::optional<E> read_enum(const json& value, const std::array<std::string_view, N>& names) {
    std::string_view name;
    if (value.is_string()) {
        name = value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        name = value.begin().key();
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

std::optional<Later> read_later(const json& value) {
    json object;
    if (value.is_array()) {
        if (value.empty() || !value[0].is_string()) return std::nullopt;
        const auto& kind = value[0].get_ref<const std::string&>();
        if (kind == "action" && value.size() == 3) {
            object = json{{"kind", kind}, {"action", value[1]}, {"text", value[2]}};
        } else if (kind == "pose" && value.size() == 2) {
            object = json{{"kind", kind}, {"target", value[1]}};
        } else {
            return std::nullopt;
        }
    } else if (value.is_object()) {
        object = value;
    } else {
        return std::nullopt;
    }
    const auto kind = text_member(object, "kind");
    if (!kind) return std::nullopt;
    if (*kind == "action") {
        if (!only_members(object, {"kind", "action", "text"})) return std::nullopt;
        auto action = text_member(object, "action");
        if (!action) return std::nullopt;
        LaterAction later{*action, std::nullopt};
        if (const json* text = member(object, "text"); text && !text->is_null()) {
            if (!text->is_string()) return std::nullopt;
            later.text = text->get<std::string>();
        }
        return later;
    }
    if (*kind == "pose") {
        if (!only_members(object, {"kind", "target"})) return std::nullopt;
        auto target = text_member(object, "target");
        if (!target) return std::nullopt;
        return LaterPose{*target};
    }
    return std::nullopt;
}

std::optional<TurnLine> read_line(const json& object) {
    if (!only_members(object, {"text", "emotion", "tone", "motion", "later"})) return std::nullopt;
    TurnLine line;
    auto text = text_member(object, "text");
    const json* emotion = member(object, "emotion");
    const json* tone = member(object, "tone");
    const json* motion = member(object, "motion");
    if (!text || !emotion || !tone || !motion) return std::nullopt;
    line.text = *text;
    const auto e = read_enum<Emotion>(*emotion, kEmotions);
    const auto t = read_enum<Tone>(*tone, kTones);
    const auto m = read_enum<Motion>(*motion, kMotions);
    if (!e || !t || !m) return std::nullopt;
    line.emotion = *e;
    line.tone = *t;
    line.motion = *m;
    if (const json* later = member(object, "later"); later && !later->is_null()) {
        line.later = read_later(*later);
        if (!line.later) return std::nullopt;
    }
    return line;
}

Result<> check_line(const TurnLine& line) {
    const auto length = utf8::length(line.text);
    if (is_blank(line.text) || length > 2000) return failure(kLineLength);
    if (has_refused_control(line.text)) return failure(kLineControl);
    if (!line.later) return {};
    if (const auto* pose = std::get_if<LaterPose>(&*line.later)) {
        const auto target = utf8::length(pose->target);
        if (target < 1 || target > 80) return failure(kLaterTarget);
        return {};
    }
    const auto& action = std::get<LaterAction>(*line.later);
    if (is_blank(action.action) || utf8::length(action.action) > 300) return failure(kLaterAction);
    if (action.text && (is_blank(*action.text) || utf8::length(*action.text) > 2000 ||
                        has_refused_control(*action.text)))
        return failure(kLaterLine);
    return {};
}

std::optional<Delivery> read_delivery(const json& value) {
    if (value.is_array()) {
        if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
        return Delivery{value[0].get<std::string>(), value[1].get<std::string>()};
    }
    if (!value.is_object() || !only_members(value, {"run", "title"})) return std::nullopt;
    auto run = text_member(value, "run");
    auto title = text_member(value, "title");
    if (!run || !title) return std::nullopt;
    return Delivery{*run, *title};
}

std::optional<std::vector<std::string>> read_replies(const json& value) {
    if (!value.is_array() || value.size() > 3) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        const auto& text = item.get_ref<const std::string&>();
        if (is_blank(text) || utf8::length(text) > 40) return std::nullopt;
        out.push_back(text);
    }
    return out;
}

// Only an integer written without fraction or exponent reads as an unsigned
// value here; the JSON reader keeps those apart. Zero claims nothing.
Result<std::optional<std::uint32_t>> read_claim(const json& value) {
    if (!value.is_number_unsigned()) return failure(kClaimError);
    const auto number = value.get<std::uint64_t>();
    if (number > 0xFFFF'FFFFu) return failure(kClaimError);
    if (number == 0) return std::optional<std::uint32_t>();
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
}

}  // namespace

std::string_view emotion_text(Emotion value) { return kEmotions[static_cast<std::size_t>(value)]; }
std::string_view tone_text(Tone value) { return kTones[static_cast<std::size_t>(value)]; }
std::string_view motion_text(Motion value) { return kMotions[static_cast<std::size_t>(value)]; }

Result<std::string> read_task_event(std::string_view data) {
    const auto value = parse_lenient(data);
    if (!value || !value->is_object()) return failure(kTaskError);
    auto id = text_member(*value, "id");
    if (!id || !is_uuid_v7_hex(*id)) return failure(kTaskError);
    return *id;
}

Result<ReplyEvent> read_reply_event(std::string_view data) {
    auto value = parse_lenient(data);
    if (!value || !value->is_object()) return failure(kReplyError);
    ReplyEvent out;
    if (const auto it = value->find("delivery"); it != value->end()) {
        out.delivery = read_delivery(*it);
        if (!out.delivery || !is_uuid_v7_hex(out.delivery->run)) return failure(kCardError);
        value->erase(it);
    }
    if (const auto it = value->find("replies"); it != value->end()) {
        auto replies = read_replies(*it);
        if (!replies) return failure(kRepliesError);
        out.replies = std::move(*replies);
        value->erase(it);
    }
    if (const auto it = value->find("claim"); it != value->end()) {
        out.claim = TRY(read_claim(*it));
        value->erase(it);
    }
    auto line = read_line(*value);
    if (!line) return failure(kReplyError);
    TRY(check_line(*line));
    out.line = std::move(*line);
    return out;
}

Result<Speech> read_speech_event(std::string_view data) {
    const auto parsed = json_io::parse_strict(data);
    if (!parsed) return failure(kSpeechError);
    const auto object = json_io::record_object(*parsed, {"audio", "marks"});
    if (!object) return failure(kSpeechError);
    auto audio = text_member(*object, "audio");
    if (!audio) return failure(kSpeechError);
    Speech speech{*audio, std::nullopt};
    if (const json* marks = member(*object, "marks"); marks && !marks->is_null()) {
        if (!marks->is_array()) return failure(kSpeechError);
        std::vector<double> numbers;
        for (const auto& mark : *marks) {
            if (!mark.is_number()) return failure(kSpeechError);
            numbers.push_back(mark.get<double>());
        }
        speech.marks = std::move(numbers);
    }
    return speech;
}

Result<TurnMedia> read_media_event(std::string_view data) {
    const auto parsed = json_io::parse_strict(data);
    if (!parsed) return failure(kMediaError);
    const auto object = json_io::record_object(*parsed, {"id", "kind", "status"});
    if (!object) return failure(kMediaError);
    auto id = text_member(*object, "id");
    auto kind = text_member(*object, "kind");
    auto status = text_member(*object, "status");
    if (!id || !kind || !status) return failure(kMediaError);
    if (!is_uuid_v7_hex(*id) || (*kind != "image" && *kind != "video") || is_blank(*status))
        return failure(kMediaError);
    return TurnMedia{*id, *kind, *status};
}

Result<std::string> read_error_event(std::string_view data) {
    const auto parsed = json_io::parse_strict(data);
    if (!parsed) return failure(kErrorEventError);
    const auto object = json_io::record_object(*parsed, {"error"});
    if (!object) return failure(kErrorEventError);
    auto code = text_member(*object, "error");
    if (!code) return failure(kErrorEventError);
    return *code;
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
