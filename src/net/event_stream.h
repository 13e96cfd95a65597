// The line and event-stream splitters that every reader of a line-based text
// or a server-sent event stream uses. The rules are the system's own, not the
// web platform's: a line ends at LF only (a CR directly before the LF goes
// with it, a lone CR stays in the line), only "event:" and "data:" fields
// count, one space after "data:" is dropped, and a record that no empty line
// ends is lost. `EventSplitter` applies the same rules to bytes that arrive in
// pieces, so a reply body can be split while it streams; `parse_sse_lines` is
// the same splitter run over one whole text. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::net::event_stream {

// One record of an event stream: its name (empty without an "event:" line)
// and its "data:" lines joined with LF.
struct StreamEvent {
    std::string event;
    std::string data;

    bool operator==(const StreamEvent&) const = default;
};

// Iterates over the lines of a text; the views point into that text.
class LineIterator {
public:
    explicit LineIterator(std::string_view text) : m_rest(text) {}
    std::optional<std::string_view> next_line();

private:
    std::string_view m_rest;
};

LineIterator split_lines(std::string_view text);
inline std::optional<std::string_view> next_line(LineIterator& lines) { return lines.next_line(); }

// Builds records from lines, one line at a time.
class RecordBuilder {
public:
    // The record that this line ends, if any.
    std::optional<StreamEvent> take_line(std::string_view line);

private:
    std::string m_event;
    std::string m_data;
    bool m_has_data = false;
};

std::vector<StreamEvent> parse_sse_lines(std::string_view text);

// The incremental form: bytes go in as they arrive, complete lines come out
// to a handler. A final piece without LF becomes a line only at `finish`.
class LineSplitter {
public:
    // Calls `on_line(std::string_view)` for each line completed by the bytes.
    template <class F>
    void feed(std::string_view bytes, F&& on_line) {
        while (!bytes.empty()) {
            const auto lf = bytes.find('\n');
            if (lf == std::string_view::npos) {
                m_pending.append(bytes);
                return;
            }
            if (m_pending.empty()) {
                on_line(strip_cr(bytes.substr(0, lf)));
            } else {
                m_pending.append(bytes.substr(0, lf));
                on_line(strip_cr(m_pending));
                m_pending.clear();
            }
            bytes.remove_prefix(lf + 1);
        }
    }

    // The final piece without LF, when it is not empty.
    std::optional<std::string> finish();

    // Bytes held for a line that has not ended yet.
    std::size_t pending_bytes() const { return m_pending.size(); }

private:
    static std::string_view strip_cr(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    std::string m_pending;
};

}  // namespace tulv::net::event_stream
