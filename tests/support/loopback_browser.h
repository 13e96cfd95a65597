// A test playing the player's browser against a loopback callback: plain
// blocking sockets on 127.0.0.1 with a receive limit, so a test never hangs
// on a server that does not answer. Also the query of an address the program
// opened. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tulv::testing {

// A blocking socket connected to 127.0.0.1:<port>, close-on-exec; -1 when
// the connection failed.
int connect_loopback(std::uint16_t port);

class BrowserSocket {
public:
    // Connects to 127.0.0.1:<port>; `connected()` tells whether it worked.
    explicit BrowserSocket(std::uint16_t port);
    ~BrowserSocket();
    BrowserSocket(const BrowserSocket&) = delete;
    BrowserSocket& operator=(const BrowserSocket&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(std::string_view bytes);
    // Everything until the server closes; nothing when the server sends
    // nothing for `limit` first.
    std::optional<std::string> read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until a server in this process has read every byte sent so far
    // on this connection: all of them acknowledged (so none is still on its
    // way) and none left unread on the server's end. False when the limit
    // passes first. A test uses it to know that a piece arrived on its own.
    bool wait_read_by_server(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    int m_fd = -1;
};

// Sends the bytes and reads the answer to its end ("" for a connection closed
// without one; "no answer" when the server kept it open for 10 s without
// sending).
std::string browser_exchange(std::uint16_t port, std::string_view request);

// "GET <target> HTTP/1.1" with Host and "Connection: close", and the blank line.
std::string get_request(std::string_view target);

// The decoded query pairs of a URL (the last of a repeated key), its port,
// and its path.
struct OpenedUrl {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::map<std::string, std::string> query;
};
std::optional<OpenedUrl> parse_opened_url(std::string_view url);

// The value of a header of an HTTP answer (first match, any case); empty
// without one.
std::string answer_header(std::string_view answer, std::string_view name);

// The body of an HTTP answer (after the blank line); empty without one.
std::string answer_body(std::string_view answer);

}  // namespace tulv::testing
