#include "drops/peer_client.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <mutex>

#include "base/runtime.h"
#include "drops/drop_server.h"
#include "drops/protocol.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kProbesInFlight = 8;
constexpr std::size_t kInfoBodyLimit = 64 * 1024;

using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// One probe's shared state: the targets, the next to try and the first to
// answer. Workers that are still asking when an answer came finish within
// their time limit and find `found` set.
struct ProbeRun {
    ProbeRun(Executor executor, std::shared_ptr<net::Client> c, std::string id, std::vector<std::string> t)
        : done(executor, 1), client(std::move(c)), peer_id(std::move(id)), targets(std::move(t)) {}
    Done done;
    std::shared_ptr<net::Client> client;
    std::string peer_id;
    std::vector<std::string> targets;
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t workers = 0;
    std::optional<std::string> found;
};

Task<bool> answers_as(std::shared_ptr<net::Client> client, std::string target, std::string peer_id) {
    auto request = net::build_request(client, net::Method::get, "https://" + target + std::string(kInfoPath));
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return false;
    auto body = co_await response->read_all(kInfoBodyLimit, net::Overflow::fail);
    if (!body || !*body) co_return false;
    co_return parse_info(**body) == peer_id;
}

Task<void> probe_worker(std::shared_ptr<ProbeRun> run) {
    for (;;) {
        std::string target;
        {
            std::lock_guard lock(run->mutex);
            if (run->found || run->next == run->targets.size()) break;
            target = run->targets[run->next++];
        }
        if (co_await answers_as(run->client, target, run->peer_id)) {
            std::lock_guard lock(run->mutex);
            if (!run->found) run->found = target;
            run->done.try_send(boost::system::error_code{});
            co_return;
        }
    }
    std::lock_guard lock(run->mutex);
    if (--run->workers == 0) run->done.try_send(boost::system::error_code{});
}

}  // namespace

net::ClientConfig pinned_client_config(std::string fingerprint, PinnedUse use) {
    net::ClientConfig config;
    config.pinned_fingerprint = std::move(fingerprint);
    config.follow_redirects = false;
    config.reuse_connections = false;
    config.builtin_roots = false;
    if (use == PinnedUse::probe) {
        config.total_timeout = std::chrono::milliseconds(1500);
    } else {
        config.connect_timeout = std::chrono::seconds(3);
        config.read_timeout = std::chrono::seconds(60);
    }
    return config;
}

Result<std::shared_ptr<net::Client>> pinned_client(const DropHost& host, std::string fingerprint, PinnedUse use) {
    if (!host.make_client) return fail(std::string(kNoClient));
    return host.make_client(pinned_client_config(std::move(fingerprint), use));
}

std::optional<std::string> probe_target(std::string_view address, std::uint16_t port) {
    if (address.find('%') != std::string_view::npos || !is_private_source(address)) return std::nullopt;
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(std::string(address), ec);
    if (ec) return std::nullopt;
    const auto host = ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
    return host + ":" + std::to_string(port);
}

Task<std::optional<std::string>> probe_peer(std::shared_ptr<DropHost> host, Peer peer) {
    if (peer.port == 0 || peer.fingerprint.size() != 64) co_return std::nullopt;
    auto client = pinned_client(*host, peer.fingerprint, PinnedUse::probe);
    if (!client) co_return std::nullopt;
    std::vector<std::string> targets;
    for (const auto& address : peer.addresses)
        if (auto target = probe_target(address, peer.port)) targets.push_back(std::move(*target));
    if (targets.empty()) co_return std::nullopt;

    auto executor = co_await asio::this_coro::executor;
    auto run = std::make_shared<ProbeRun>(executor, std::move(*client), peer.id, std::move(targets));
    run->workers = std::min(kProbesInFlight, run->targets.size());
    for (std::size_t i = 0; i < run->workers; ++i) asio::co_spawn(executor, probe_worker(run), asio::detached);
    // Every request ends within the client's 1.5 s, so a signal always comes.
    co_await run->done.async_receive(asio::use_awaitable);
    std::lock_guard lock(run->mutex);
    co_return run->found;
}

Task<Result<std::vector<std::string>>> nearby_devices(std::shared_ptr<DropHost> host) {
    auto self = co_await blocking(host->blocking, host->device_id);
    if (!self) co_return std::unexpected(std::move(self).error());
    auto record = co_await refresh_lan_devices(host, false);
    if (!record) co_return std::unexpected(std::move(record).error());

    std::vector<Peer> others;
    for (auto& peer : record->peers)
        if (peer.id != *self) others.push_back(std::move(peer));
    struct Gather {
        Gather(Executor executor, std::size_t n) : done(executor, 1), found(n), left(n) {}
        Done done;
        std::mutex mutex;
        std::vector<bool> found;
        std::size_t left;
    };
    auto executor = co_await asio::this_coro::executor;
    auto gather = std::make_shared<Gather>(executor, others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        asio::co_spawn(executor, probe_peer(host, others[i]),
                       [gather, i](std::exception_ptr error, std::optional<std::string> address) {
                           std::lock_guard lock(gather->mutex);
                           gather->found[i] = !error && address.has_value();
                           if (--gather->left == 0) gather->done.try_send(boost::system::error_code{});
                       });
    }
    if (!others.empty()) co_await gather->done.async_receive(asio::use_awaitable);
    std::vector<std::string> ids;
    std::lock_guard lock(gather->mutex);
    for (std::size_t i = 0; i < others.size(); ++i)
        if (gather->found[i]) ids.push_back(others[i].id);
    co_return ids;
}

}  // namespace tulv::drops
