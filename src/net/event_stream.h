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
        feed_within(bytes, [](std::size_t) { return true; }, on_line);
    }

    // The same for a reader with a bound: asks `fits(line_bytes)` before any
    // byte of a line is kept or handed on, where `line_bytes` is the length
    // of the line so far (up to its LF or the end of these bytes) without a
    // CR at its end, so the same line measures the same however its bytes
    // were cut. At the first false it stops: nothing more of these bytes is
    // kept or handed on, and it answers false.
    template <class Fits, class F>
    bool feed_within(std::string_view bytes, Fits&& fits, F&& on_line) {
        while (!bytes.empty()) {
            const auto lf = bytes.find('\n');
            if (!fits(line_bytes(bytes.substr(0, lf)))) return false;
            if (lf == std::string_view::npos) {
                m_pending.append(bytes);
                return true;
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
        return true;
    }

    // The final piece without LF, when it is not empty.
    std::optional<std::string> finish();

    // Bytes held for a line that has not ended yet.
    std::size_t pending_bytes() const { return m_pending.size(); }

private:
    std::size_t line_bytes(std::string_view part) const {
        const std::size_t bytes = m_pending.size() + part.size();
        const char last = !part.empty() ? part.back() : !m_pending.empty() ? m_pending.back() : '\0';
        return last == '\r' ? bytes - 1 : bytes;
    }
    static std::string_view strip_cr(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }
    std::string m_pending;
};

}  // namespace tulv::net::event_stream
