#include "loopback_browser.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "base/ascii.h"

namespace tulv::testing {

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

BrowserSocket::BrowserSocket(std::uint16_t port) : m_fd(connect_loopback(port)) {}

BrowserSocket::~BrowserSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

bool BrowserSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> BrowserSocket::read_to_end(std::chrono::milliseconds limit) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char chunk[4096];
        const auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return out;  // closed (or reset): what came is the answer
        out.append(chunk, static_cast<std::size_t>(n));
        // The limit is for a server that stops sending, not for a large
        // answer that a loaded machine sends slowly.
        until = std::chrono::steady_clock::now() + limit;
    }
}

namespace {

std::optional<std::uint16_t> local_port(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET)
        return std::nullopt;
    return ntohs(address.sin_port);
}

// The unread bytes on this process's end of the connection whose peer is
// 127.0.0.1:<peer_port>; none when no such socket is open (not accepted yet).
std::optional<int> unread_on_server(std::uint16_t peer_port, int except_fd) {
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd == except_fd) continue;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
        if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != peer_port ||
            peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        int unread = 0;
        if (::ioctl(fd, SIOCINQ, &unread) == 0) return unread;
    }
    return std::nullopt;
}

}  // namespace

bool BrowserSocket::wait_read_by_server(std::chrono::milliseconds limit) const {
    const auto port = local_port(m_fd);
    if (!port) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Acknowledged bytes sit in the server's receive queue; only then
        // does an empty queue mean they were read.
        int unacknowledged = 0;
        const bool arrived = ::ioctl(m_fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
        if (arrived && unread_on_server(*port, m_fd) == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string browser_exchange(std::uint16_t port, std::string_view request) {
    BrowserSocket socket(port);
    if (!socket.connected()) return "no connection";
    if (!socket.send(request)) return "not sent";
    return socket.read_to_end().value_or("no answer");
}

std::string get_request(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
}

std::optional<OpenedUrl> parse_opened_url(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return std::nullopt;
    OpenedUrl out;
    out.scheme = parsed->scheme();
    out.host = parsed->host();
    if (parsed->has_port()) out.port = parsed->port_number();
    out.path = parsed->path();
    for (const auto& param : parsed->params(boost::urls::encoding_opts(true))) out.query[param.key] = param.value;
    return out;
}

std::string answer_header(std::string_view answer, std::string_view name) {
    const auto head = answer.substr(0, answer.find("\r\n\r\n"));
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const auto next = head.find("\r\n", at + 2);
        const auto line = head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && ascii::iequals(line.substr(0, colon), name)) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = next;
    }
    return {};
}

std::string answer_body(std::string_view answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string_view::npos ? std::string() : std::string(answer.substr(at + 4));
}

}  // namespace tulv::testing
