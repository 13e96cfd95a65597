// The calls stream's parsing, pure, over the shared line splitter: a line
// is decoded as UTF-8 with U+FFFD for invalid bytes and loses every CR and LF
// at its end; "event:" names the event, trimmed; "data:" lines (one space
// after the colon dropped) are joined with LF; an empty line ends the event,
// and only an event named exactly "call" is read. The bytes not yet split
// plus the data collected may never pass 262,144 at any chunk, measured
// before the chunk's lines are taken, so a peer cannot grow the buffers
// without bound. One reader per connection; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records.h"
#include "base/result.h"
#include "net/event_stream.h"

namespace tulv::agent {

inline constexpr std::size_t kCallEventLimit = 262'144;
inline constexpr std::string_view kEventTooLarge = "an event of the stream is too large";

class CallStreamReader {
public:
    // Appends the `call` events this chunk completes (each read, or why it
    // cannot be); fails when the event being read grows too large, after
    // which the connection ends.
    Result<> feed(std::string_view chunk, std::vector<Result<Call>>& calls);

private:
    void take_line(std::string_view raw, std::vector<Result<Call>>& calls);

    net::event_stream::LineSplitter m_lines;
    std::string m_name;
    std::string m_data;
};

}  // namespace tulv::agent
