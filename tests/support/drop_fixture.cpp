#include "support/drop_fixture.h"

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "drops/lan_identity.h"

namespace tulv::testing {

std::filesystem::path lan_peer_script() {
    return source_tree() / "tests" / "support" / "lan_peer.py";
}

drops::ServerOptions DropFixture::loopback() {
    drops::ServerOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    return options;
}

drops::ServerOptions DropFixture::short_deadlines() {
    auto options = loopback();
    options.handshake_limit = std::chrono::milliseconds(500);
    options.head_limit = std::chrono::milliseconds(500);
    return options;
}

DropFixture::DropFixture(drops::ServerOptions options) {
    neighbours = std::make_shared<FixtureNeighbours>(*this);
    neighbours->downloads_folder = m_downloads.path();
    const Spawn start = [this](Task<void> task, std::string name) {
        return tulv::spawn(runtime.executor(), std::move(task), std::move(name));
    };
    host = std::make_shared<drops::DropHost>(drops, runtime.blocking_executor(), start, neighbours,
                                             std::filesystem::path(), inbox());
    // The machine's free space is not these tests' business: a CI disk
    // filled by two builds would refuse a delivery of a few bytes. The case
    // about room sets a reserve no disk has.
    host->limits.inbox_reserve = 0;
    const auto identity = drops::make_lan_identity().value();
    m_fingerprint = identity.fingerprint;
    auto tls = drops::make_tls_config(identity).value();
    m_listener = drops::DropListener::open(runtime.executor(), options).value();
    tulv::spawn(runtime.executor(), m_listener->run(host, tls), "drop-listener");
}

Result<std::string> FixtureNeighbours::device_id() { return std::string("0190a5b2c3d47abca123456789abcdef"); }

Result<std::filesystem::path> FixtureNeighbours::downloads() { return downloads_folder; }

Result<std::string> FixtureNeighbours::current_key() { return std::string("sign-in-token"); }

Task<Result<nlohmann::json>> FixtureNeighbours::fetch_devices() {
    co_return nlohmann::json{{"secret", DropFixture::kSecret},
                             {"devices", {{{"id", "desk"}, {"name", "Desk"}, {"platform", "linux"}}}}};
}

Task<Result<nlohmann::json>> FixtureNeighbours::service(net::Method method, std::string path,
                                                        std::optional<nlohmann::json> body) {
    auto& f = m_fixture;
    std::lock_guard lock(f.m_mutex);
    const bool get = method == net::Method::get;
    f.m_service_calls.push_back(std::string(get ? "GET " : "POST ") + path + (body ? " " + body->dump() : ""));
    if (get && path == "/api/friend-files") {
        if (!f.m_friend_files) co_return fail("connection refused");
        co_return *f.m_friend_files;
    }
    if (!get && path.ends_with("/held") && !f.m_refuse_held) co_return nlohmann::json{{"ok", true}};
    co_return fail("operation_failed");
}

void FixtureNeighbours::emit(std::string_view event, const nlohmann::json& payload) {
    std::lock_guard lock(m_fixture.m_mutex);
    m_fixture.m_events.emplace_back(std::string(event), payload);
}

void FixtureNeighbours::react(const nlohmann::json& detail) {
    std::lock_guard lock(m_fixture.m_mutex);
    m_fixture.m_reactions.push_back(detail);
}

void FixtureNeighbours::warn(std::string_view event, const nlohmann::json& data) {
    std::lock_guard lock(m_fixture.m_mutex);
    m_fixture.m_warnings.push_back(std::string(event) + " " + data.value("error", std::string()));
}

// The peer in its `serve` mode, started by posix_spawn rather than popen: a
// fork of this sanitised process copies its large shadow mappings and takes
// seconds; spawning does not. A case is one JSON line in, its answers
// out, then {"end": true}.
struct DropFixture::PeerProcess {
    pid_t pid = 0;
    int input = -1;
    FILE* output = nullptr;

    ~PeerProcess() {
        if (input >= 0) ::close(input);
        if (output) std::fclose(output);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
    }

    static std::unique_ptr<PeerProcess> start(const std::vector<std::string>& argv) {
        int to_peer[2];
        int from_peer[2];
        if (::pipe2(to_peer, O_CLOEXEC) != 0) return nullptr;
        if (::pipe2(from_peer, O_CLOEXEC) != 0) {
            ::close(to_peer[0]);
            ::close(to_peer[1]);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_peer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_peer[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        auto process = std::make_unique<PeerProcess>();
        const int spawned = ::posix_spawnp(&process->pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_peer[0]);
        ::close(from_peer[1]);
        process->input = to_peer[1];
        process->output = ::fdopen(from_peer[0], "r");
        if (spawned != 0) process->pid = 0;
        return process;
    }

    std::vector<nlohmann::json> ask(const std::vector<std::string>& args) {
        const std::string line = nlohmann::json(args).dump() + "\n";
        if (::write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        std::vector<nlohmann::json> lines;
        char* text = nullptr;
        std::size_t capacity = 0;
        while (::getline(&text, &capacity, output) > 0) {
            auto value = nlohmann::json::parse(text, nullptr, false);
            if (value.is_object() && value.value("end", false)) break;
            lines.push_back(std::move(value));
        }
        std::free(text);
        return lines;
    }
};

DropFixture::~DropFixture() {
    m_peer.reset();
    runtime.stop();
}

std::vector<std::string> DropFixture::peer_command() const {
    return {"python3", lan_peer_script().string(), std::to_string(port()), m_fingerprint, "serve"};
}

std::vector<nlohmann::json> DropFixture::peer(const std::vector<std::string>& args) const {
    if (!m_peer) m_peer = PeerProcess::start(peer_command());
    return m_peer ? m_peer->ask(args) : std::vector<nlohmann::json>{};
}

std::vector<nlohmann::json> DropFixture::peer_alone(const std::vector<std::string>& args) const {
    auto process = PeerProcess::start(peer_command());
    return process ? process->ask(args) : std::vector<nlohmann::json>{};
}

std::vector<nlohmann::json> DropFixture::peer_in(const std::string& netns, const std::string& address,
                                                 const std::vector<std::string>& args) const {
    auto process = PeerProcess::start({"ip", "netns", "exec", netns, "env", "TULV_PEER_HOST=" + address, "python3",
                                       lan_peer_script().string(), std::to_string(port()), m_fingerprint, "serve"});
    return process ? process->ask(args) : std::vector<nlohmann::json>{};
}

PreparedSession DropFixture::prepare(const std::vector<OfferedFile>& files) const {
    nlohmann::json offer{{"source", "desk"}, {"files", nlohmann::json::array()}};
    for (const auto& file : files) offer["files"].push_back({{"id", file.id}, {"name", file.name}, {"size", file.size}});
    const auto lines = peer({"prepare", std::string(kSecret), offer.dump()});
    PreparedSession session;
    if (lines.size() != 1 || lines[0].value("status", 0) != 200) return session;
    const auto body = nlohmann::json::parse(lines[0]["body"].get<std::string>());
    session.id = body["sessionId"];
    for (const auto& [id, token] : body["files"].items()) session.tokens[id] = token;
    return session;
}

std::filesystem::path DropFixture::scratch(const std::string& name, const std::string& content) const {
    const auto path = m_scratch.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::vector<std::string> DropFixture::downloads_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_downloads.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void DropFixture::change_host(const std::function<void(drops::DropHost&)>& change) {
    // The runtime's queue lock, taken on each side, orders the change after
    // what the runtime's threads read so far and before what they read next.
    asio::post(runtime.executor(), asio::use_future).get();
    change(*host);
    asio::post(runtime.executor(), asio::use_future).get();
}

void DropFixture::short_body_deadlines() {
    change_host([](drops::DropHost& h) {
        h.limits.prepare_chunk = std::chrono::milliseconds(500);
        h.limits.upload_chunk = std::chrono::milliseconds(500);
    });
}

void DropFixture::set_friend_files(std::optional<nlohmann::json> list) {
    std::lock_guard lock(m_mutex);
    m_friend_files = std::move(list);
}

void DropFixture::refuse_held(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuse_held = refuse;
}

std::vector<std::string> DropFixture::service_calls() const {
    std::lock_guard lock(m_mutex);
    return m_service_calls;
}

std::vector<std::string> DropFixture::warnings() const {
    std::lock_guard lock(m_mutex);
    return m_warnings;
}

std::vector<std::string> DropFixture::inbox_listing() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(inbox(), ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<nlohmann::json> DropFixture::events(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : m_events)
        if (event == name) out.push_back(payload);
    return out;
}

std::size_t DropFixture::events_with(std::string_view name, std::string_view key, std::string_view value) const {
    std::size_t n = 0;
    for (const auto& payload : events(name))
        if (payload.value(std::string(key), std::string()) == value) ++n;
    return n;
}

std::vector<nlohmann::json> DropFixture::reactions() const {
    std::lock_guard lock(m_mutex);
    return m_reactions;
}

bool DropFixture::wait_for(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tulv::testing
