#include "conversation/turn_outcome.h"

#include "base/utf8.h"

namespace tulv::conversation::turn_outcome {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::string failed_text(std::string_view code) { return "这一轮没回应上（" + std::string(code) + "）。"; }

void TurnStreamReader::feed(std::string_view bytes) {
    if (!m_valid) return;
    m_lines.feed(bytes, [this](std::string_view line) { take_line(line); });
}

// A line holds no LF, and LF never occurs inside a multi-byte sequence, so
// the body is valid UTF-8 exactly when each of its lines is.
void TurnStreamReader::take_line(std::string_view line) {
    if (!m_valid) return;
    if (!utf8::is_valid(line)) {
        m_valid = false;
        return;
    }
    if (m_end) return;
    if (auto record = m_records.take_line(line)) take_record(*record);
}

void TurnStreamReader::take_record(const net::event_stream::StreamEvent& record) {
    const auto& name = record.event;
    if (name == "task") {
        auto id = turn_events::read_task_event(record.data);
        if (!id) m_end = std::unexpected(std::move(id).error());
        else m_outcome.task = std::move(*id);
    } else if (name == "reply") {
        auto reply = turn_events::read_reply_event(record.data);
        if (!reply) {
            m_end = std::unexpected(std::move(reply).error());
            return;
        }
        m_outcome.line = std::move(reply->line);
        m_outcome.delivery = std::move(reply->delivery);
        m_outcome.replies = std::move(reply->replies);
        m_outcome.claim = reply->claim;
    } else if (name == "speech") {
        auto speech = turn_events::read_speech_event(record.data);
        if (!speech) m_end = std::unexpected(std::move(speech).error());
        else m_outcome.speech = std::move(*speech);
    } else if (name == "media") {
        if (auto media = turn_events::read_media_event(record.data); !media)
            m_end = std::unexpected(std::move(media).error());
    } else if (name == "done") {
        m_end = std::move(m_outcome);
    } else if (name == "error") {
        auto code = turn_events::read_error_event(record.data);
        m_end = std::unexpected(code ? failed_text(*code) : std::move(code).error());
    }
}

Result<TurnOutcome> TurnStreamReader::finish() {
    if (auto last = m_lines.finish()) take_line(*last);
    if (!m_valid) return failure(kNotUtf8);
    if (!m_end) return failure(kUnterminated);
    return std::move(*m_end);
}

Result<TurnOutcome> read_turn_stream(std::string_view body) {
    TurnStreamReader reader;
    reader.feed(body);
    return reader.finish();
}

}  // namespace tulv::conversation::turn_outcome
