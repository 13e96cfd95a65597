// A drop server on 127.0.0.1 with real TLS and a fake host: the service's
// device list (pass phrase `kSecret`, the sender "desk" named "Desk"),
// a Downloads folder of its own, the windows' events recorded. The
// deadlines are the real ones, seconds long, so that a loaded machine under
// a sanitizer does not trip them by accident; a test about a deadline
// shortens it, through `short_deadlines` or `short_body_deadlines`. `peer`
// has the independent Python peer (one process for the fixture, started at
// the first call) run a case against it and gives its JSON lines. Friend
// deliveries: the service's delivery list is the one `set_friend_files`
// gives, its held notice is taken unless `refuse_held`, and the inbox is
// `inbox()` (not made beforehand).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.h"
#include "drops/drop_server.h"
#include "drops/drop_service.h"
#include "drops/drops.h"
#include "support/drop_neighbours.h"
#include "support/run_task.h"
#include "support/test_helpers.h"

namespace tulv::testing {

struct PreparedSession {
    std::string id;
    std::map<std::string, std::string> tokens;
    std::string token(const std::string& file) const { return tokens.at(file); }
};

struct OfferedFile {
    std::string id;
    std::string name;
    std::uint64_t size;
};

class DropFixture;

// The fixture's side of the host. A test changes its fields before it runs
// the tasks that read them.
class FixtureNeighbours final : public QuietDropNeighbours {
public:
    explicit FixtureNeighbours(DropFixture& fixture) : m_fixture(fixture) {}

    Result<std::string> device_id() override;
    Result<std::filesystem::path> downloads() override;
    Result<std::string> current_key() override;
    Task<Result<nlohmann::json>> fetch_devices() override;
    Task<Result<nlohmann::json>> service(net::Method method, std::string path,
                                         std::optional<nlohmann::json> body) override;
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void react(const nlohmann::json& detail) override;
    void warn(std::string_view event, const nlohmann::json& data) override;
    const drops::LandingProbe* landing_probe() const override { return probe; }

    // The fixture's own Downloads folder unless a test names another.
    std::filesystem::path downloads_folder;
    const drops::LandingProbe* probe = nullptr;

private:
    DropFixture& m_fixture;
};

class DropFixture {
public:
    static constexpr std::string_view kSecret = "lan-pass-phrase";

    explicit DropFixture(drops::ServerOptions options = loopback());
    ~DropFixture();

    // 127.0.0.1, any free port, the real handshake and head deadlines.
    static drops::ServerOptions loopback();
    // The same with half a second for the handshake and for a request's head.
    static drops::ServerOptions short_deadlines();
    // Half a second of silence ends an offer's or an upload's body.
    void short_body_deadlines();

    std::vector<nlohmann::json> peer(const std::vector<std::string>& args) const;
    // One case of a peer process of its own: callable from several threads at once.
    std::vector<nlohmann::json> peer_alone(const std::vector<std::string>& args) const;
    // One case of a peer of its own, run inside the network namespace
    // `netns` and connecting to `address` (the server must listen there).
    std::vector<nlohmann::json> peer_in(const std::string& netns, const std::string& address,
                                        const std::vector<std::string>& args) const;
    PreparedSession prepare(const std::vector<OfferedFile>& files) const;

    std::filesystem::path scratch(const std::string& name, const std::string& content) const;
    const std::filesystem::path& downloads() const { return m_downloads.path(); }
    std::vector<std::string> downloads_listing() const;

    // Changes the host's settings between cases. The server reads them on
    // the runtime's threads, which hear of the next request only through a
    // socket, an order the sanitizer cannot see: the change is ordered
    // through the runtime's own queue.
    void change_host(const std::function<void(drops::DropHost&)>& change);
    // The answer of `GET /api/friend-files` from now on; none: unreachable.
    void set_friend_files(std::optional<nlohmann::json> list);
    void refuse_held(bool refuse);
    // The service calls made, as "METHOD path body".
    std::vector<std::string> service_calls() const;
    std::filesystem::path inbox() const { return m_data.path() / "work" / "inbox"; }
    // The names in the inbox, sorted; empty when it does not exist.
    std::vector<std::string> inbox_listing() const;
    // Runs a task on the runtime and waits for it (at most 60 s).
    template <class T>
    T run(Task<T> task) {
        return run_task(runtime.executor(), std::move(task));
    }
    // The warnings logged, as "event error".
    std::vector<std::string> warnings() const;

    std::vector<nlohmann::json> events(std::string_view name) const;
    std::size_t events_with(std::string_view name, std::string_view key, std::string_view value) const;
    std::vector<nlohmann::json> reactions() const;

    drops::ServerCounts& counts() const { return *m_listener->counts(); }
    std::uint16_t port() const { return m_listener->port(); }
    const std::string& fingerprint() const { return m_fingerprint; }
    // Checks `done` until it holds or 20 s passed.
    bool wait_for(const std::function<bool()>& done) const;

    Runtime runtime{2, 4};
    drops::Drops drops;
    std::shared_ptr<FixtureNeighbours> neighbours;
    std::shared_ptr<drops::DropHost> host;

private:
    friend class FixtureNeighbours;
    TempDir m_downloads;
    TempDir m_scratch;
    TempDir m_data;
    std::optional<nlohmann::json> m_friend_files;
    bool m_refuse_held = false;
    std::vector<std::string> m_service_calls;
    std::vector<std::string> m_warnings;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_events;
    std::vector<nlohmann::json> m_reactions;
    std::unique_ptr<drops::DropListener> m_listener;
    std::string m_fingerprint;
    struct PeerProcess;
    std::vector<std::string> peer_command() const;
    mutable std::unique_ptr<PeerProcess> m_peer;
};

// The path of tests/support/lan_peer.py in the source tree.
std::filesystem::path lan_peer_script();

}  // namespace tulv::testing
