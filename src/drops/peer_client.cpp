#include "drops/peer_client.h"

#include <boost/asio/ip/address.hpp>

#include "base/gather.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "drops/drop_server.h"
#include "drops/protocol.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kProbesInFlight = 8;
constexpr std::size_t kInfoBodyLimit = 64 * 1024;
constexpr auto kProbeRequestLimit = std::chrono::milliseconds(1500);
// Each request ends within its own limit; these only stop one that does not
// from holding the probe for ever. A probe asks its targets in rounds of
// `kProbesInFlight`; a search for several peers probes them side by side.
constexpr auto kProbeSlack = std::chrono::seconds(1);
constexpr auto kNearbyLimit = std::chrono::seconds(30);

// One probe's shared state: the targets, the next to try and the first to
// answer. The first answer cancels the workers still asking.
struct ProbeRun {
    ProbeRun(std::shared_ptr<net::Client> c, std::string id, std::vector<std::string> t)
        : client(std::move(c)), peer_id(std::move(id)), targets(std::move(t)) {}
    std::shared_ptr<net::Client> client;
    std::string peer_id;
    std::vector<std::string> targets;
    struct Progress {
        std::size_t next = 0;
        std::optional<std::string> found;
    };
    Guarded<Progress> progress;
};

Task<bool> answers_as(std::shared_ptr<net::Client> client, std::string target, std::string peer_id) {
    auto request = net::build_request(client, net::Method::get, "https://" + target + std::string(kInfoPath));
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return false;
    auto body = co_await response->read_all(kInfoBodyLimit, net::Overflow::fail);
    if (!body || !*body) co_return false;
    co_return parse_info(**body) == peer_id;
}

// True once this worker found the peer.
Task<bool> probe_worker(std::shared_ptr<ProbeRun> run) {
    for (;;) {
        std::string target;
        {
            auto progress = run->progress.lock_ignoring_poison();
            if (progress->found || progress->next == run->targets.size()) co_return false;
            target = run->targets[progress->next++];
        }
        if (co_await answers_as(run->client, target, run->peer_id)) {
            auto progress = run->progress.lock_ignoring_poison();
            if (!progress->found) progress->found = target;
            co_return true;
        }
    }
}

}  // namespace

net::ClientConfig pinned_client_config(std::string fingerprint, PinnedUse use) {
    net::ClientConfig config;
    config.pinned_fingerprint = std::move(fingerprint);
    config.follow_redirects = false;
    config.reuse_connections = false;
    config.builtin_roots = false;
    if (use == PinnedUse::probe) {
        config.total_timeout = kProbeRequestLimit;
    } else {
        config.connect_timeout = std::chrono::seconds(3);
        config.read_timeout = std::chrono::seconds(60);
    }
    return config;
}

Result<std::shared_ptr<net::Client>> pinned_client(const DropHost& host, std::string fingerprint, PinnedUse use) {
    return host.neighbours->make_client(pinned_client_config(std::move(fingerprint), use));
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

    const auto workers = std::min(kProbesInFlight, targets.size());
    const auto rounds = (targets.size() + workers - 1) / workers;
    auto run = std::make_shared<ProbeRun>(std::move(*client), peer.id, std::move(targets));
    std::vector<Task<bool>> probes;
    for (std::size_t i = 0; i < workers; ++i) probes.push_back(probe_worker(run));
    const auto limit = kProbeRequestLimit * static_cast<int>(rounds) + kProbeSlack;
    co_await gather(std::move(probes), limit, [](bool found) { return found; });
    co_return run->progress.lock_ignoring_poison()->found;
}

Task<Result<std::vector<std::string>>> nearby_devices(std::shared_ptr<DropHost> host) {
    auto self = co_await pooled_device_id(host);
    if (!self) co_return std::unexpected(std::move(self).error());
    auto record = co_await refresh_lan_devices(host, false);
    if (!record) co_return std::unexpected(std::move(record).error());

    std::vector<Peer> others;
    for (auto& peer : record->peers)
        if (peer.id != *self) others.push_back(std::move(peer));
    std::vector<Task<std::optional<std::string>>> probes;
    for (const auto& peer : others) probes.push_back(probe_peer(host, peer));
    const auto found = co_await gather(std::move(probes), kNearbyLimit);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < others.size(); ++i)
        if (found[i] && found[i]->has_value()) ids.push_back(others[i].id);
    co_return ids;
}

}  // namespace tulv::drops
