#include "agent/call_stream.h"

#include "base/utf8.h"

namespace tulv::agent {

Result<> CallStreamReader::feed(std::string_view chunk, std::vector<Result<Call>>& calls) {
    if (m_lines.pending_bytes() + chunk.size() + m_data.size() > kCallEventLimit)
        return fail(std::string(kEventTooLarge));
    m_lines.feed(chunk, [&](std::string_view line) { take_line(line, calls); });
    return {};
}

void CallStreamReader::take_line(std::string_view raw, std::vector<Result<Call>>& calls) {
    std::string line = utf8::lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.starts_with("data:")) {
        std::string_view rest = std::string_view(line).substr(5);
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        if (!m_data.empty()) m_data += '\n';
        m_data.append(rest);
    } else if (line.starts_with("event:")) {
        m_name = std::string(utf8::trim_white_space(std::string_view(line).substr(6)));
    } else if (line.empty()) {
        if (m_name == "call") calls.push_back(read_call(m_data));
        m_name.clear();
        m_data.clear();
    }
}

}  // namespace tulv::agent
