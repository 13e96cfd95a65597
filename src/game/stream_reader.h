// The game-progress event stream, read as it arrives. Bytes are cut into
// lines by the shared `LineSplitter`; the rules of this stream live here:
// a line is decoded as UTF-8 only once it is complete (so a chunk may end
// inside a character), every trailing CR and LF is cut, "data:" keeps its
// value without leading blanks and adds a line feed, "event:" is trimmed,
// other fields and comments are skipped, and an empty line ends a record.
// One record may never hold more than 262,144 bytes: its collected data plus
// the line being read (without its line ending), measured before the line's
// bytes are kept, so a peer that sends no line feed or an endless record
// cannot grow the buffers without bound. The bound is per record, not per
// piece: a large piece of small records is read whole, and a record is
// refused alike however its bytes were cut. Pure; one reader per stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/event_stream.h"

namespace tulv::game {

inline constexpr std::size_t kStreamLimit = 262'144;
inline constexpr std::string_view kStreamTooLarge = "游戏进度消息超过限制。";
inline constexpr std::string_view kStreamNotUtf8 = "游戏进度编码错误。";

// One record: its name (empty without an "event:" line) and its data text,
// each "data:" value followed by a line feed.
struct GameStreamEvent {
    std::string name;
    std::string data;
    bool operator==(const GameStreamEvent&) const = default;
};

class GameStreamReader {
public:
    // Appends the records that this chunk completes, in order; the error
    // that ends the connection comes after the records completed before the
    // line that caused it. The reader is then spent: every later feed gives
    // the same error and no record, whatever the bytes.
    Result<> feed(std::string_view chunk, std::vector<GameStreamEvent>& records);

private:
    // Applies one complete line; false for a line that is not UTF-8.
    bool take_line(std::string_view line, std::vector<GameStreamEvent>& out);

    net::event_stream::LineSplitter m_lines;
    std::string m_name;
    std::string m_data;
    std::optional<std::string_view> m_error;
};

}  // namespace tulv::game
