// The drop server's network side: the TLS configuration made from the LAN
// identity, the listening socket, and the accept loop with its two silent
// refusals (a source outside the private ranges, no free permit of the 64),
// each admitted connection served as HTTP/1 over TLS with its handshake and
// request-head deadlines, every request handed to `drop_service`.
//
// Runs on the shared runtime: `run` is the accept loop's task; each
// connection is a task of its own (through `DropHost::spawn`) holding one
// permit until it ends, however it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "drops/drop_service.h"
#include "drops/lan_identity.h"

namespace tulv::drops {

inline constexpr std::string_view kBadCertificate = "证书无效：";
inline constexpr std::string_view kCannotListen = "无法开小服务：";
inline constexpr std::uint16_t kPreferredPort = 53318;

struct TlsConfig;

// TLS 1.2 and 1.3 with the identity's one certificate; "证书无效：…" when the
// library refuses the certificate or the key (a key of another certificate).
Result<std::shared_ptr<TlsConfig>> make_tls_config(const LanIdentity& identity);

struct ServerOptions {
    std::string bind_address = "0.0.0.0";
    std::uint16_t port = kPreferredPort;
    Clock::duration handshake_limit = std::chrono::seconds(10);
    Clock::duration head_limit = std::chrono::seconds(10);
    int permits = 64;
};

// What a test reads of the connections: how many hold a permit now, the
// most that ever did, and how many were refused.
struct ServerCounts {
    std::atomic<int> open{0};
    std::atomic<int> peak{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> ended{0};
};

// Only peers of the local network, the machine itself included:
// 10/8, 172.16/12, 192.168/16, 169.254/16, 127/8, ::1, fc00::/7, fe80::/10.
bool is_private_source(std::string_view address);

class DropListener {
public:
    // Binds the address on the port, else on a port the system picks;
    // "无法开小服务：…" when both fail.
    static Result<std::unique_ptr<DropListener>> open(Executor executor, const ServerOptions& options);
    ~DropListener();
    DropListener(const DropListener&) = delete;
    DropListener& operator=(const DropListener&) = delete;

    std::uint16_t port() const;
    const std::shared_ptr<ServerCounts>& counts() const { return m_counts; }

    // The accept loop, until the task is aborted. Accept errors are logged
    // through `warn` ("lan_accept_failed") and paused on for 200 ms.
    Task<void> run(std::shared_ptr<DropHost> host, std::shared_ptr<TlsConfig> tls);

    struct Impl;

private:
    explicit DropListener(std::unique_ptr<Impl> impl, ServerOptions options);
    std::unique_ptr<Impl> m_impl;
    ServerOptions m_options;
    std::shared_ptr<ServerCounts> m_counts = std::make_shared<ServerCounts>();
};

}  // namespace tulv::drops
