// Receiving a large file over loopback TLS: the drop server (the tests' fixture:
// the real listener and service with a fake host, a Downloads folder of its
// own, the program's deadlines) takes an upload streamed by `curl -T` from the
// file (`--data-binary` would read the whole file into memory first, and that
// read, not the receiver, set the pace), against a
// receiver that does nothing but OpenSSL's TLS and writing the body into a
// file in the same folder, fed by the same curl command (`openssl s_client`
// 3.0 sent nothing of a redirected file here, so the floor is our own). Both
// use TLS with a P-256 key, as the LAN identity does. The same random file,
// in the page cache, is moved `rounds` times each way, alternating; rates in
// MB/s (10^6 bytes) and the ratio of the medians.
//
//   lan_receive_bench [MiB] [rounds]     defaults: 1024 MiB, 3 rounds
//
// A program that prints figures; needs curl, the openssl command (the
// floor's certificate) and python3 (the fixture's peer prepares each upload).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lan_figures.h"
#include "support/drop_fixture.h"
#include "support/test_helpers.h"

namespace {

namespace fs = std::filesystem;
using tulv::bench::median;
using tulv::bench::write_random;
using tulv::testing::DropFixture;

double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
        std::exit(1);
    }
    return took;
}

// One upload to the drop server; seconds from curl's start to its end (the
// answer comes once the file has landed).
double through_drop_server(DropFixture& fixture, const fs::path& file, std::uint64_t bytes, int round) {
    const std::string name = "drop-" + std::to_string(round) + ".bin";
    const auto session = fixture.prepare({{"0", name, bytes}});
    if (session.id.empty()) {
        std::fprintf(stderr, "the drop server refused the offer\n");
        std::exit(1);
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(fixture.port()) +
                            "/tulv/v1/upload?sessionId=" + session.id + "&fileId=0&token=" + session.token("0");
    const double took = seconds_of("curl -sS -k -o /dev/null --fail -H 'Authorization: Bearer " +
                                   std::string(DropFixture::kSecret) + "' -H 'Content-Type: application/octet-stream' " +
                                   "-X POST -T " + file.string() + " '" + url + "'");
    if (fs::file_size(fixture.downloads() / name) != bytes) {
        std::fprintf(stderr, "the drop landed short\n");
        std::exit(1);
    }
    fs::remove(fixture.downloads() / name);
    return took;
}

// The floor: a receiver that does nothing but TLS (OpenSSL, the same key
// type) and writing the body into a file in the same folder, answering curl's
// upload once it has all of it. Seconds from curl's start to its end.
double through_plain_tls(const fs::path& keys, const fs::path& dir, const fs::path& file, std::uint64_t bytes,
                         int round) {
    SSL_CTX* context = tulv::bench::floor_server_context(keys);
    sockaddr_in address{};
    const int listener = tulv::bench::loopback_listener(address);
    const fs::path out = dir / ("plain-" + std::to_string(round) + ".bin");
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) != 1) std::exit(1);
        const int target = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> piece(262'144);
        std::string head;
        std::uint64_t body = 0;
        // The head up to its blank line, then the body straight into the file.
        while (body < bytes) {
            const int got = SSL_read(tls, piece.data(), static_cast<int>(piece.size()));
            if (got <= 0) break;
            std::string_view data(piece.data(), static_cast<std::size_t>(got));
            if (head.find("\r\n\r\n") == std::string::npos) {
                head.append(data);
                const auto end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                data = std::string_view(head).substr(end + 4);
            }
            if (::write(target, data.data(), data.size()) != static_cast<ssize_t>(data.size())) break;
            body += data.size();
        }
        ::close(target);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(tls, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(tls);
        SSL_free(tls);
        ::close(connection);
    });
    const double took = seconds_of("curl -sS -k -o /dev/null --fail -H 'Content-Type: application/octet-stream' "
                                   "-X POST -T " + file.string() + " https://127.0.0.1:" +
                                   std::to_string(ntohs(address.sin_port)) + "/upload");
    receiver.join();
    ::close(listener);
    SSL_CTX_free(context);
    if (fs::file_size(out) != bytes) {
        std::fprintf(stderr, "the plain receiver got %ju of %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(out)),
                     static_cast<std::uintmax_t>(bytes));
        std::exit(1);
    }
    fs::remove(out);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    // The fixture's peer is a script of the source tree.
    ::setenv("TULV_SOURCE_DIR", TULV_SOURCE_DIR, 0);
    const std::uint64_t bytes = mib << 20;
    tulv::testing::TempDir work;
    const fs::path file = work.path() / "payload.bin";
    write_random(file, bytes);
    if (std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=bench "
                     "-keyout " + (work.path() / "key.pem").string() + " -out " + (work.path() / "cert.pem").string() +
                     " > /dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "openssl could not make a certificate\n");
        return 1;
    }
    // The program's own deadlines, not the tests' short ones.
    tulv::drops::ServerOptions options;
    options.bind_address = "127.0.0.1";
    options.port = 0;
    DropFixture fixture(options);
    fixture.host->limits = tulv::drops::DropLimits{};
    std::vector<double> drop, plain;
    for (int round = 0; round < rounds; ++round) {
        drop.push_back(through_drop_server(fixture, file, bytes, round));
        plain.push_back(through_plain_tls(work.path(), fixture.downloads(), file, bytes, round));
        std::printf("round %d: drop server %.1f MB/s, plain TLS receiver %.1f MB/s\n", round + 1,
                    bytes / drop.back() / 1e6, bytes / plain.back() / 1e6);
    }
    const double drop_rate = bytes / median(drop) / 1e6, plain_rate = bytes / median(plain) / 1e6;
    std::printf("%llu MiB, medians of %d: drop server %.1f MB/s, plain TLS receiver %.1f MB/s, ratio %.2f (target 0.8)\n",
                static_cast<unsigned long long>(mib), rounds, drop_rate, plain_rate, drop_rate / plain_rate);
    return 0;
}
