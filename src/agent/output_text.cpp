#include "agent/output_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"

namespace tulv::agent {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Piece report_piece(std::string_view output, std::uint64_t offset) {
    const std::string_view rest = output.substr(std::min<std::uint64_t>(offset, output.size()));
    if (rest.size() <= kPieceLimit) return {rest, true};
    const std::string_view window = rest.substr(0, kPieceLimit);
    if (const auto lf = window.rfind('\n'); lf != std::string_view::npos) return {rest.substr(0, lf + 1), false};
    // No line ends within the limit: cut before the last character that
    // starts at or below it (byte n is the first byte left out).
    std::size_t n = kPieceLimit;
    while (n > 1 && is_continuation(rest[n])) --n;
    return {rest.substr(0, n), false};
}

std::string first_error_line(std::string_view text) {
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const auto line = utf8::trim_white_space(text.substr(0, lf));
        if (!line.empty()) return std::string(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return {};
}

void ShellOutput::append(std::string_view bytes) {
    m_total += bytes.size();
    if (m_head.size() < kHeadLimit) m_head.append(bytes.substr(0, kHeadLimit - m_head.size()));
    if (bytes.size() > kTailLimit) bytes = bytes.substr(bytes.size() - kTailLimit);
    m_tail.append(bytes);
    if (m_tail.size() > kTailLimit) m_tail.erase(0, m_tail.size() - kTailLimit);
}

std::string ShellOutput::text() const {
    if (m_total <= kHeadLimit) return utf8::lossy(m_head);
    std::size_t k = std::min(kTailLimit, m_head.size());
    while (k > 0 && is_continuation(m_head[k])) --k;
    std::string_view tail = m_tail;
    while (!tail.empty() && is_continuation(tail.front())) tail.remove_prefix(1);
    const std::uint64_t omitted = m_total - k - tail.size();
    return utf8::lossy(std::string_view(m_head).substr(0, k)) +
           fmt::format("\n[\u2026 {} bytes omitted \u2026]\n", omitted) + utf8::lossy(tail);
}

}  // namespace tulv::agent
