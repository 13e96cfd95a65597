#include "net/http_client.h"
#include "base/ascii.h"
#include "base/text.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace tulv::net {
namespace {

class BytesBody final : public BodyStream {
public:
    explicit BytesBody(std::string bytes) : m_bytes(std::move(bytes)) {}
    Task<Chunk> next() override {
        if (m_given || m_bytes.empty()) co_return std::optional<std::string>{};
        m_given = true;
        co_return std::optional<std::string>(std::move(m_bytes));
    }

private:
    std::string m_bytes;
    bool m_given = false;
};


}  // namespace

std::string_view method_text(Method method) {
    switch (method) {
        case Method::get: return "GET";
        case Method::head: return "HEAD";
        case Method::post: return "POST";
        case Method::put: return "PUT";
        case Method::patch: return "PATCH";
        case Method::delete_: return "DELETE";
    }
    return "GET";
}

const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (ascii::iequals(key, name)) return &value;
    return nullptr;
}

void set_header(Headers& headers, std::string_view name, std::string value) {
    auto first = headers.end();
    for (auto it = headers.begin(); it != headers.end();) {
        if (!ascii::iequals(it->first, name)) {
            ++it;
        } else if (first == headers.end()) {
            first = it++;
        } else {
            it = headers.erase(it);
        }
    }
    if (first != headers.end()) {
        first->second = std::move(value);
    } else {
        headers.emplace_back(std::string(name), std::move(value));
    }
}

void remove_header(Headers& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return ascii::iequals(h.first, name); });
}

bool is_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_visible_ascii(std::string_view value) {
    for (char c : value)
        if (!(c == '\t' || (c >= ' ' && c <= '~'))) return false;
    return true;
}

std::string redact_url(std::string_view url) {
    auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return std::string(url);
    boost::urls::url clean(*parsed);
    clean.remove_userinfo();
    clean.remove_query();
    clean.remove_fragment();
    return std::string(clean.buffer());
}

std::string scrub_url(std::string text, std::string_view url) {
    if (url.empty()) return text;
    const std::string clean = redact_url(url);
    text::replace_all(text, url, clean);
    // Texts of the transport library may name the URL without its fragment or
    // query; cover those shapes too.
    if (const auto hash = url.find('#'); hash != std::string_view::npos) text::replace_all(text, url.substr(0, hash), clean);
    if (const auto mark = url.find('?'); mark != std::string_view::npos) {
        text::replace_all(text, url.substr(mark), "");
    }
    return text;
}

bool may_resend_unanswered(const Request& request) {
    return request.method == Method::get || request.method == Method::head;
}

std::shared_ptr<BodyStream> bytes_body(std::string bytes) { return std::make_shared<BytesBody>(std::move(bytes)); }

Task<Chunk> Response::next_chunk() {
    if (!m_body) co_return std::optional<std::string>{};
    auto body = m_body;
    auto chunk = co_await body->next();
    co_return chunk;
}

Task<Outcome<std::optional<std::string>>> BodyStream::read_all(std::size_t limit, Overflow overflow,
                                                                std::optional<std::size_t> expected) {
    std::string held;
    // Growing a large body piece by piece copies it again at every doubling.
    if (expected) held.reserve(std::min(*expected, limit));
    for (;;) {
        auto chunk = co_await next();
        if (!chunk) co_return std::unexpected(std::move(chunk).error());
        if (!*chunk) break;
        std::string& piece = **chunk;
        if (held.size() + piece.size() > limit) {
            if (overflow == Overflow::fail) co_return std::optional<std::string>{};
            held.append(piece, 0, limit - held.size());
            break;
        }
        if (held.empty() && held.capacity() < piece.size()) held = std::move(piece);
        else held += piece;
    }
    co_return std::optional<std::string>(std::move(held));
}

namespace {

// The Content-Length a reply announces; none when absent or not a plain number.
std::optional<std::size_t> announced_length(const Headers& headers) {
    const auto* value = find_header(headers, "content-length");
    if (!value || value->empty() || value->size() > 18) return std::nullopt;
    std::size_t n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

}  // namespace

Task<Outcome<std::optional<std::string>>> Response::read_all(std::size_t limit, Overflow overflow) {
    if (!m_body) co_return std::optional<std::string>(std::string());
    auto body = m_body;
    auto all = co_await body->read_all(limit, overflow, announced_length(m_headers));
    co_return all;
}

Task<Outcome<std::optional<std::string>>> read_body(Response& response, std::size_t limit, Overflow overflow) {
    auto all = co_await response.read_all(limit, overflow);
    co_return all;
}

Headers distribution_header() { return {{"Tulv-Distribution", "direct"}}; }

ClientConfig service_client_config() {
    ClientConfig c;
    c.connect_timeout = std::chrono::seconds(10);
    c.total_timeout = std::chrono::seconds(150);
    c.default_headers = distribution_header();
    return c;
}

ClientConfig stream_client_config() {
    ClientConfig c;
    c.connect_timeout = std::chrono::seconds(8);
    c.follow_redirects = false;
    c.default_headers = distribution_header();
    return c;
}

ClientConfig transfer_client_config() {
    ClientConfig c;
    c.connect_timeout = std::chrono::seconds(10);
    c.read_timeout = std::chrono::seconds(60);
    // Outside storage presents certificates of any public authority.
    c.builtin_roots = false;
    return c;
}

ClientConfig delivery_report_client_config() {
    ClientConfig c;
    c.total_timeout = std::chrono::seconds(5);
    c.follow_redirects = false;
    c.default_headers = distribution_header();
    return c;
}

ClientConfig probe_client_config() {
    ClientConfig c;
    c.total_timeout = std::chrono::seconds(5);
    c.follow_redirects = false;
    c.reuse_connections = false;
    return c;
}

Request build_request(std::shared_ptr<Client> client, Method method, std::string url) {
    Request request;
    request.method = method;
    request.client = std::move(client);
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        request.build_error = "请求地址无效：" + redact_url(url);
    } else {
        const auto scheme = parsed->scheme_id();
        if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https)
            request.build_error = "请求地址只能使用 HTTP 或 HTTPS。";
    }
    request.url = std::move(url);
    return request;
}

}  // namespace tulv::net
