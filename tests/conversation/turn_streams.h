// Small builders of turn event streams shared by the turn stream tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/result.h"
#include "conversation/turn_outcome.h"

namespace tulv::conversation::streams {

inline constexpr std::string_view kTask = "0190a5b2c3d47abc8123456789abcdef";
inline constexpr std::string_view kTask2 = "0190a5b2c3d47abc9123456789abcdef";
inline constexpr std::string_view kCharacter = "0190a5b2c3d47abca123456789abcdef";
inline const std::string kRun = "0190a5b2c3d47abcb123456789abcdef";

inline std::string record(std::string_view name, std::string_view data, std::string_view eol = "\n") {
    std::string out = "event: " + std::string(name) + std::string(eol);
    if (!data.empty()) out += "data: " + std::string(data) + std::string(eol);
    return out + std::string(eol);
}

inline std::string reply(std::string_view text, std::string_view extra = "") {
    return R"({"text":")" + std::string(text) + R"(","emotion":"happy","tone":"bright","motion":"nod")" +
           std::string(extra) + "}";
}

// A short picture of an outcome, or the failure text.
inline std::string failure_text(const std::string& error) { return error; }
template <class Kind>
std::string failure_text(const Failure<Kind>& failure) {
    return failure.text;
}

template <class Error>
std::string show(const std::expected<turn_outcome::TurnOutcome, Error>& r) {
    if (!r) return "error: " + failure_text(r.error());
    std::string out = "ok";
    if (r->task) out += " task=" + r->task->substr(28);
    if (r->line) out += " line=" + r->line->text;
    if (r->delivery) out += " card=" + r->delivery->title;
    if (r->speech) out += " speech=" + r->speech->audio;
    if (!r->replies.empty()) out += " replies=" + std::to_string(r->replies.size());
    if (r->claim) out += " claim=" + std::to_string(*r->claim);
    return out;
}

}  // namespace tulv::conversation::streams
