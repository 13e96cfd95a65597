// The fold of a turn's event stream into one `TurnOutcome`, fed with the
// body's bytes as they arrive: lines and records are split as the bytes come,
// the outcome is decided only at `finish`, and it is the same as splitting
// the whole body at once (a body that is not UTF-8 anywhere fails as such even
// when a "done" or an "error" came before the bad bytes; records after "done"
// are never read). Pure; one reader is used by one task at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/event_stream.h"
#include "conversation/turn_events.h"
#include "base/result.h"

namespace tulv::conversation::turn_outcome {

inline constexpr std::string_view kNotUtf8 = "轮次事件流编码错误。";
inline constexpr std::string_view kUnterminated = "轮次事件流没有结束就断开了。";

// The turn's answer once "done" arrived.
struct TurnOutcome {
    std::optional<std::string> task;
    std::optional<turn_events::TurnLine> line;
    std::optional<turn_events::Speech> speech;
    std::optional<turn_events::Delivery> delivery;
    std::vector<std::string> replies;
    std::optional<std::uint32_t> claim;
};

// "这一轮没回应上（{code}）。"
std::string failed_text(std::string_view code);

class TurnStreamReader {
public:
    void feed(std::string_view bytes);
    Result<TurnOutcome> finish();

private:
    void take_line(std::string_view line);
    void take_record(const net::event_stream::StreamEvent& record);

    net::event_stream::LineSplitter m_lines;
    net::event_stream::RecordBuilder m_records;
    TurnOutcome m_outcome;
    bool m_valid = true;
    // Set by "done", "error" or a record that fails its reading; what follows
    // is only checked for its encoding.
    std::optional<Result<TurnOutcome>> m_end;
};

// The whole fold over one body held in memory.
Result<TurnOutcome> read_turn_stream(std::string_view body);

}  // namespace tulv::conversation::turn_outcome
