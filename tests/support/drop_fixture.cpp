#include "support/drop_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "drops/lan_identity.h"

namespace tulv::testing {

std::filesystem::path lan_peer_script() {
    const char* source = std::getenv("TULV_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests" / "support" / "lan_peer.py";
}

drops::ServerOptions DropFixture::short_deadlines() {
    drops::ServerOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.handshake_limit = std::chrono::milliseconds(500);
    options.head_limit = std::chrono::milliseconds(500);
    return options;
}

DropFixture::DropFixture(drops::ServerOptions options) {
    host = std::make_shared<drops::DropHost>(drops, runtime.blocking_executor());
    host->limits.prepare_chunk = std::chrono::milliseconds(500);
    host->limits.upload_chunk = std::chrono::milliseconds(500);
    host->device_id = [] { return Result<std::string>("0190a5b2c3d47abca123456789abcdef"); };
    host->downloads = [dir = m_downloads.path()] { return Result<std::filesystem::path>(dir); };
    host->current_key = [] { return Result<std::string>("sign-in-token"); };
    host->fetch_devices = []() -> Task<Result<nlohmann::json>> {
        co_return nlohmann::json{{"secret", kSecret},
                                 {"devices", {{{"id", "desk"}, {"name", "Desk"}, {"platform", "linux"}}}}};
    };
    host->probe = [](std::filesystem::path) -> Task<drops::DownloadsAccess> {
        co_return drops::DownloadsAccess::granted;
    };
    host->emit = [this](std::string_view event, const nlohmann::json& payload) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload);
    };
    host->react = [this](const nlohmann::json& detail) {
        std::lock_guard lock(m_mutex);
        m_reactions.push_back(detail);
    };
    host->spawn = [this](Task<void> task, std::string name) {
        tulv::spawn(runtime.executor(), std::move(task), std::move(name));
    };
    host->warn = [](std::string_view, const nlohmann::json&) {};
    const auto identity = drops::make_lan_identity().value();
    m_fingerprint = identity.fingerprint;
    auto tls = drops::make_tls_config(identity).value();
    m_listener = drops::DropListener::open(runtime.executor(), options).value();
    tulv::spawn(runtime.executor(), m_listener->run(host, tls), "drop-listener");
}

DropFixture::~DropFixture() { runtime.stop(); }

// posix_spawn rather than popen: a fork of this sanitised process copies
// its large shadow mappings and takes seconds; spawning does not.
std::string run_peer(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return text;
}

std::vector<nlohmann::json> DropFixture::peer(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"python3", lan_peer_script().string(), std::to_string(port()), m_fingerprint};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = run_peer(argv);
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        const auto line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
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
