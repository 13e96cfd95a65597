#include "agent/agent_lines.h"

#include "base/utf8.h"

namespace tulv::agent {
namespace {

// A line with its CR LF.
constexpr std::size_t kRawLineLimit = kLineLimit + 2;

}  // namespace

void AgentLineReader::feed(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1);
        bytes.remove_prefix(part.size());
        if (!m_too_long) {
            if (m_line.size() + part.size() > kRawLineLimit) {
                m_too_long = true;
                m_line.clear();
                m_line.shrink_to_fit();
            } else {
                m_line.append(part);
            }
        }
        if (lf != std::string_view::npos) end_line(lines);
    }
}

void AgentLineReader::finish(std::vector<std::string>& lines) {
    if (!m_line.empty() || m_too_long) end_line(lines);
}

void AgentLineReader::end_line(std::vector<std::string>& lines) {
    const bool keep = !m_too_long;
    m_too_long = false;
    if (keep) {
        std::string text = utf8::lossy(m_line);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        if (text.size() <= kLineLimit) lines.push_back(std::move(text));
    }
    m_line.clear();
}

}  // namespace tulv::agent
