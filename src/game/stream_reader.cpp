#include "game/stream_reader.h"

#include "base/utf8.h"

namespace tulv::game {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

Result<> GameStreamReader::feed(std::string_view chunk, std::vector<GameStreamEvent>& records) {
    if (m_error) return fail(std::string(*m_error));
    // Each line is measured with the record's data before any of it is kept,
    // so a piece of many small records passes whatever its size, and one
    // record too large fails wherever the piece boundaries fall.
    bool valid = true;
    const auto fits = [&](std::size_t line_bytes) { return valid && line_bytes + m_data.size() <= kStreamLimit; };
    const bool within = m_lines.feed_within(chunk, fits, [&](std::string_view line) { valid = take_line(line, records); });
    if (!valid) {
        m_error = kStreamNotUtf8;
    } else if (!within) {
        m_error = kStreamTooLarge;
    }
    if (m_error) return fail(std::string(*m_error));
    return {};
}

bool GameStreamReader::take_line(std::string_view line, std::vector<GameStreamEvent>& out) {
    if (!utf8::is_valid(line)) return false;
    // The splitter took the LF and one CR before it; a CR-CR-LF ending (or a
    // stray CR) leaves more, which this stream's rule also cuts.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) {
        out.push_back({std::move(m_name), std::move(m_data)});
        m_name.clear();
        m_data.clear();
        return true;
    }
    if (line.starts_with("data:")) {
        m_data.append(trim_start(line.substr(5)));
        m_data += '\n';
    } else if (line.starts_with("event:")) {
        m_name = std::string(trim(line.substr(6)));
    }
    return true;
}

}  // namespace tulv::game
