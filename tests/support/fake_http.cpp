#include "fake_http.h"

namespace tulv::testing {
namespace {

class PiecesBody final : public net::BodyStream {
public:
    PiecesBody(std::vector<std::string> chunks, std::optional<net::TransportFailure> fail_after)
        : m_chunks(std::move(chunks)), m_fail_after(std::move(fail_after)) {}

    Task<net::Chunk> next() override {
        if (m_next < m_chunks.size()) co_return std::optional<std::string>(m_chunks[m_next++]);
        if (m_fail_after) co_return std::unexpected(*m_fail_after);
        co_return std::optional<std::string>{};
    }

private:
    std::vector<std::string> m_chunks;
    std::size_t m_next = 0;
    std::optional<net::TransportFailure> m_fail_after;
};

}  // namespace

net::TransportFailure connect_failure(std::string url) {
    net::TransportFailure f;
    f.kind = net::TransportError::connect;
    f.text = "无法连接服务器：Connection refused";
    f.url = std::move(url);
    return f;
}

net::TransportFailure timeout_failure(std::string url) {
    net::TransportFailure f;
    f.kind = net::TransportError::timeout;
    f.timed_out = true;
    f.text = "请求超时：Operation timed out";
    f.url = std::move(url);
    return f;
}

Task<net::Outcome<net::Response>> FakeHttpClient::execute(net::Request request) {
    if (request.build_error) {
        net::TransportFailure f;
        f.text = *request.build_error;
        co_return std::unexpected(std::move(f));
    }
    {
        std::lock_guard lock(m_mutex);
        // Kept without the client, which owns this record.
        m_requests.push_back(request);
        m_requests.back().client.reset();
    }
    auto answer = m_handler(request);
    if (!answer) co_return std::unexpected(std::move(answer).error());
    if (m_clock) m_clock->advance(answer->delay);
    co_return net::Response(answer->status, "HTTP/1.1", std::move(answer->headers),
                             std::make_shared<PiecesBody>(std::move(answer->chunks), std::move(answer->fail_after)));
}

std::vector<net::Request> FakeHttpClient::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t FakeHttpClient::count() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

}  // namespace tulv::testing
