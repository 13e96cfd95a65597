#include "desktop/key_values.h"

#include <charconv>

#include "base/read_file.h"
#include "base/utf8.h"

namespace tulv::desktop {
namespace {

enum class Token { end, text, open, close };

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // The next token; a quoted text's content goes to `out`.
    Result<Token> next(std::string& out) {
        skip_blanks();
        if (m_pos >= m_text.size()) return Token::end;
        const char c = m_text[m_pos];
        if (c == '{' || c == '}') {
            ++m_pos;
            return c == '{' ? Token::open : Token::close;
        }
        if (c != '"') return fail("unexpected character at byte " + std::to_string(m_pos));
        ++m_pos;
        return quoted(out);
    }

    // The whole list up to its end: the input's end at the top, "}" below.
    Result<VdfList> list(std::size_t depth) {
        VdfList nodes;
        std::string key;
        for (;;) {
            const Token token = TRY(next(key));
            if (token == Token::end) {
                if (depth == 0) return nodes;
                return fail("a block is not closed");
            }
            if (token == Token::close) {
                if (depth > 0) return nodes;
                return fail("\"}\" without a block");
            }
            if (token == Token::open) return fail("a block where a key belongs");
            VdfNode node{std::move(key), std::string()};
            std::string text;
            const Token value = TRY(next(text));
            if (value == Token::text) {
                node.value = std::move(text);
            } else if (value == Token::open) {
                if (depth + 1 > kVdfDepthLimit) return fail("blocks nested deeper than 64 levels");
                node.value = TRY(list(depth + 1));
            } else {
                return fail("a key without a value");
            }
            nodes.push_back(std::move(node));
        }
    }

private:
    // White space (Unicode), the byte order mark, and comments: one slash
    // starts a comment to the end of the line.
    void skip_blanks() {
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '/') {
                const auto eol = m_text.find('\n', m_pos);
                m_pos = eol == std::string_view::npos ? m_text.size() : eol + 1;
                continue;
            }
            std::size_t after = m_pos;
            const char32_t scalar = utf8::decode(m_text, after);
            if (!utf8::is_white_space(scalar) && scalar != 0xFEFF) return;
            m_pos = after;
        }
    }

    Result<Token> quoted(std::string& out) {
        out.clear();
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return Token::text;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size()) break;
            const char escaped = m_text[m_pos++];
            if (escaped == 'n')
                out.push_back('\n');
            else if (escaped == 't')
                out.push_back('\t');
            else
                out.push_back(escaped);  // the rest of a multi-byte scalar follows as plain bytes
        }
        return fail("a quoted text is not closed");
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

const VdfNode* first_child(const VdfList& nodes, std::string_view key) {
    for (const auto& node : nodes)
        if (node.key == key) return &node;
    return nullptr;
}

}  // namespace

Result<VdfList> parse_vdf(std::string_view text) { return Reader(text).list(0); }

std::optional<VdfList> read_vdf(const std::filesystem::path& path) {
    auto bytes = read_file(path, kVdfFileLimit);
    if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
    auto parsed = parse_vdf(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

const std::variant<std::string, VdfList>* vdf_lookup(const VdfList& nodes, std::span<const std::string_view> path) {
    const VdfList* level = &nodes;
    const std::variant<std::string, VdfList>* reached = nullptr;
    for (const auto key : path) {
        if (!level) return nullptr;
        const VdfNode* node = first_child(*level, key);
        if (!node) return nullptr;
        reached = &node->value;
        level = std::get_if<VdfList>(reached);
    }
    return reached;
}

std::uint64_t vdf_number(const VdfList& block, std::string_view key) {
    const VdfNode* node = first_child(block, key);
    const auto* text = node ? std::get_if<std::string>(&node->value) : nullptr;
    if (!text || text->empty()) return 0;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return 0;
    return value;
}

}  // namespace tulv::desktop
