// A large file sent from one application to another over loopback TLS, as
// two computers of one account do: two whole applications in this process
// (the tests' in-process program, signed in to the development service, each
// with its real LAN server and heartbeat), A sending through `send_drop`
// (pinned client, probe, prepare, upload, landing in B's Downloads), against
// a floor of OpenSSL alone moving the same file over loopback TLS between two
// threads, from a file read in 256 KiB pieces into a file in the same
// Downloads folder (`openssl s_server`/`s_client` 3.0 move only a first
// piece of a redirected file here, so the floor is the library, not the
// commands). The rounds alternate; each landed file is checked for its size
// and removed. Rates in MB/s (10^6 bytes) and the ratio of the medians.
//
//   lan_send_bench [MiB] [rounds]     defaults: 1024 MiB, 3 rounds
//
// A program that prints figures; needs the openssl command (the floor's
// certificate).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "account/device.h"
#include "drops/drops.h"
#include "lan_figures.h"
#include "support/dev_service_devices.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv::testing;
using nlohmann::json;
using Seconds = std::chrono::duration<double>;

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

void expect_landed(const fs::path& landed, std::uint64_t bytes) {
    std::error_code ec;
    const auto size = fs::file_size(landed, ec);
    if (ec || size != bytes) give_up("the file landed short: " + landed.string());
    fs::remove(landed);
}

struct TwoApps {
    TwoApps(const fs::path& config, const fs::path& downloads) {
        enter_lan_environment(config, downloads);
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        devices.emplace(add_device_endpoints(*service));
        route_to_dev_service(root_a.path(), *service);
        route_to_dev_service(root_b.path(), *service);
        a = std::make_unique<InProcessApp>(root_a.path(), std::make_unique<LoopShell>(), give_lan_and_media_clients);
        if (auto signed_in = sign_in_with_real_clients(*a, root_a.path(), *service); !signed_in)
            give_up("sign-in: " + signed_in.error());
        // B's calls go out with A's sign-in: B is given A's service context.
        b = std::make_unique<InProcessApp>(root_b.path(), std::make_unique<LoopShell>(), give_lan_clients);
        b->install_router([] { return true; });
        b->app->core().service.set(a->app->service());
        start_lan_device(*a);
        start_lan_device(*b);
        a_id = tulv::account::device::device_id(root_a.path()).value();
        b_id = tulv::account::device::device_id(root_b.path()).value();
        if (!pump([&] { return devices->beats().contains(a_id) && devices->beats().contains(b_id); },
                  std::chrono::seconds(60)))
            give_up("the two servers were not listed");
    }
    ~TwoApps() {
        b->stop();
        a->stop();
        leave_lan_environment();
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return a->pump(
            [&] {
                b->shell.drain_main();
                return done();
            },
            limit);
    }

    // Seconds from the page's `send_drop` to the send's `done`.
    double send(const fs::path& file) {
        a->app->drops().hand_over({file.string()});
        const auto start = std::chrono::steady_clock::now();
        const auto answer = a->invoke("pet", "send_drop", {{"files", {file.string()}}, {"target", b_id}});
        if (!answer.starts_with("ok ")) give_up("send_drop: " + answer);
        const auto id = json::parse(answer.substr(3)).get<std::string>();
        // Only the events since the last look are read: the look runs every
        // millisecond, on a core the send could use.
        std::string state;
        std::size_t seen = 0;
        pump(
            [&] {
                std::lock_guard lock(a->shell.record_mutex);
                for (; seen < a->shell.emitted.size(); ++seen) {
                    const auto& e = a->shell.emitted[seen];
                    if (e.event != "drop-progress") continue;
                    const auto p = json::parse(e.payload);
                    if (p["id"] == id && (p["state"] == "done" || p["state"] == "failed" || p["state"] == "cancelled"))
                        state = p["state"];
                }
                return !state.empty();
            },
            std::chrono::minutes(10));
        const double took = Seconds(std::chrono::steady_clock::now() - start).count();
        if (state != "done") give_up("the send ended " + (state.empty() ? std::string("never") : state));
        return took;
    }

    TempDir root_a, root_b;
    std::unique_ptr<DevService> service;
    std::optional<DevDevices> devices;
    std::unique_ptr<InProcessApp> a, b;
    std::string a_id, b_id;
};

// The floor: OpenSSL's own client and server on two threads, the file read
// and written in 256 KiB pieces. Seconds from the connection's start to the
// receiver's last write.
double plain_tls(const fs::path& keys, const fs::path& file, const fs::path& out) {
    SSL_CTX* server_context = tulv::bench::floor_server_context(keys);
    SSL_CTX* client_context = SSL_CTX_new(TLS_client_method());
    if (!client_context) give_up("no OpenSSL client context");
    sockaddr_in address{};
    const int listener = tulv::bench::loopback_listener(address);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point end;
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        SSL* tls = SSL_new(server_context);
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) != 1) give_up("the floor's handshake failed");
        const int target = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> piece(262'144);
        for (;;) {
            const int got = SSL_read(tls, piece.data(), static_cast<int>(piece.size()));
            if (got <= 0) break;
            if (::write(target, piece.data(), static_cast<std::size_t>(got)) != got) give_up("the floor's write failed");
        }
        ::close(target);
        end = std::chrono::steady_clock::now();
        SSL_free(tls);
        ::close(connection);
    });
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        give_up("the floor cannot connect");
    SSL* tls = SSL_new(client_context);
    SSL_set_fd(tls, connection);
    if (SSL_connect(tls) != 1) give_up("the floor's client handshake failed");
    const int source = ::open(file.c_str(), O_RDONLY);
    std::vector<char> piece(262'144);
    for (;;) {
        const ssize_t got = ::read(source, piece.data(), piece.size());
        if (got <= 0) break;
        if (SSL_write(tls, piece.data(), static_cast<int>(got)) != got) give_up("the floor's send failed");
    }
    ::close(source);
    SSL_shutdown(tls);
    // Closed only once the receiver has all of it: the session tickets the
    // client never read would turn an early close into a reset that throws
    // away what the receiver had not read yet.
    receiver.join();
    SSL_free(tls);
    ::close(connection);
    ::close(listener);
    SSL_CTX_free(client_context);
    SSL_CTX_free(server_context);
    return Seconds(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::uint64_t bytes = mib << 20;
    TempDir work, config, downloads;
    const fs::path file = work.path() / "payload.bin";
    tulv::bench::write_random(file, bytes);
    if (std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=bench "
                     "-keyout " + (work.path() / "key.pem").string() + " -out " + (work.path() / "cert.pem").string() +
                     " > /dev/null 2>&1").c_str()) != 0)
        give_up("openssl could not make a certificate");
    TwoApps apps(config.path(), downloads.path());
    std::vector<double> sent, plain;
    for (int round = 0; round < rounds; ++round) {
        sent.push_back(apps.send(file));
        expect_landed(downloads.path() / "payload.bin", bytes);
        plain.push_back(plain_tls(work.path(), file, downloads.path() / "plain.bin"));
        expect_landed(downloads.path() / "plain.bin", bytes);
        std::printf("round %d: send between two applications %.1f MB/s, OpenSSL alone %.1f MB/s\n", round + 1,
                    bytes / sent.back() / 1e6, bytes / plain.back() / 1e6);
    }
    const double sent_rate = bytes / tulv::bench::median(sent) / 1e6;
    const double plain_rate = bytes / tulv::bench::median(plain) / 1e6;
    std::printf("%llu MiB, medians of %d: send %.1f MB/s, OpenSSL alone %.1f MB/s, ratio %.2f (target 0.8)\n",
                static_cast<unsigned long long>(mib), rounds, sent_rate, plain_rate, sent_rate / plain_rate);
    return 0;
}
