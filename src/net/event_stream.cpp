#include "net/event_stream.h"

#include <utility>

#include "base/utf8.h"

namespace tulv::net::event_stream {

std::optional<std::string_view> LineIterator::next_line() {
    if (m_rest.empty()) return std::nullopt;
    const auto lf = m_rest.find('\n');
    std::string_view line;
    if (lf == std::string_view::npos) {
        line = m_rest;
        m_rest = {};
        return line;
    }
    line = m_rest.substr(0, lf);
    m_rest.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

LineIterator split_lines(std::string_view text) { return LineIterator(text); }

std::optional<StreamEvent> RecordBuilder::take_line(std::string_view line) {
    if (line.empty()) {
        std::optional<StreamEvent> out;
        if (!m_event.empty() || m_has_data) out = StreamEvent{std::move(m_event), std::move(m_data)};
        m_event.clear();
        m_data.clear();
        m_has_data = false;
        return out;
    }
    if (line.starts_with("event:")) {
        m_event.assign(utf8::trim_white_space(line.substr(6)));
    } else if (line.starts_with("data:")) {
        auto rest = line.substr(5);
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        if (m_has_data) m_data.push_back('\n');
        m_data.append(rest);
        m_has_data = true;
    }
    return std::nullopt;
}

std::vector<StreamEvent> parse_sse_lines(std::string_view text) {
    std::vector<StreamEvent> out;
    RecordBuilder builder;
    auto lines = split_lines(text);
    while (auto line = next_line(lines))
        if (auto record = builder.take_line(*line)) out.push_back(std::move(*record));
    return out;
}

std::optional<std::string> LineSplitter::finish() {
    if (m_pending.empty()) return std::nullopt;
    return std::exchange(m_pending, std::string());
}

}  // namespace tulv::net::event_stream
