// The lines a coding agent or a shell writes, cut at each line feed as the
// bytes arrive. A line may hold at most 262,144 bytes (262,146 with its CR
// LF): a longer one is dropped whole, with the rest of it up to its line
// feed, so a tool that writes an endless line cannot grow the buffer. Each
// kept line is decoded as UTF-8 (invalid bytes become U+FFFD) and loses every
// CR and LF at its end. A last line without a line feed counts at the end of
// the stream. Pure; one reader per stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::agent {

inline constexpr std::size_t kLineLimit = 262'144;

class AgentLineReader {
public:
    // Appends the lines these bytes complete.
    void feed(std::string_view bytes, std::vector<std::string>& lines);
    // The end of the stream: the last line, when it has bytes.
    void finish(std::vector<std::string>& lines);

private:
    void end_line(std::vector<std::string>& lines);

    std::string m_line;
    bool m_too_long = false;
};

}  // namespace tulv::agent
