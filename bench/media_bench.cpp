// Ranged answers of the loopback media server against reading the same bytes
// with pread: 4 MiB ranges of a 32 MiB file (in the page cache), in turn,
// over one kept-alive connection. The ratio of the two byte rates is what
// the server costs on top of the disk cache. The film window's cached videos
// take the same measure on their own terms: 8 MiB ranges of a 40 MiB file
// through a `stream` route that answers with `serve_cached_video`. A 4K
// screenshot (3840 × 2160 RGBA and its header) goes whole through the
// capture route, against the same bytes over a plain loopback socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/image_route.h"
#include "characters/cached_video.h"
#include "shell/media_server.h"

namespace {

using tulv::shell::kMiB;
constexpr std::size_t kFileBytes = 32 * kMiB;
constexpr std::size_t kRangeBytes = 4 * kMiB;
constexpr std::size_t kRanges = kFileBytes / kRangeBytes;

constexpr std::size_t kFilmBytes = 40 * kMiB;
constexpr std::size_t kFilmRangeBytes = 8 * kMiB;
constexpr std::size_t kFilmRanges = kFilmBytes / kFilmRangeBytes;

struct MediaFile {
    explicit MediaFile(std::size_t size = kFileBytes, std::string name = "media") {
        path = std::filesystem::temp_directory_path() /
               ("tulv-" + name + "-bench-" + std::to_string(::getpid()) + ".mp4");
        std::vector<char> bytes(size);
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            auto word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~MediaFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

const MediaFile& media_file() {
    static MediaFile file;
    return file;
}

const MediaFile& film_file() {
    static MediaFile file(kFilmBytes, "film");
    return file;
}

std::string asset_target(const tulv::shell::MediaServer& server, const std::string& path) {
    std::string out = "/";
    out += server.token();
    out += "/asset/";
    for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
}

int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void send_all(int fd, const char* data, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
}

void receive_all(int fd, char* data, std::size_t size) {
    for (std::size_t have = 0; have < size;) {
        auto n = ::recv(fd, data + have, size - have, 0);
        if (n <= 0) std::abort();
        have += static_cast<std::size_t>(n);
    }
}

// A kept-alive HTTP/1.1 client that reads each body into one reused buffer.
class Client {
public:
    explicit Client(std::uint16_t port) : m_fd(connect_loopback(port)) {}
    ~Client() { ::close(m_fd); }

    // The body length of the answer; aborts on any other status.
    std::size_t get(const std::string& request, std::vector<char>& body, std::string_view status = "HTTP/1.1 206") {
        send_all(m_fd, request.data(), request.size());
        std::string head;
        std::size_t end = std::string::npos;
        char chunk[16384];
        while (end == std::string::npos) {
            auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) std::abort();
            head.append(chunk, static_cast<std::size_t>(n));
            end = head.find("\r\n\r\n");
        }
        if (!head.starts_with(status)) std::abort();
        auto at = head.find("Content-Length: ");
        if (at == std::string::npos) std::abort();
        auto length = std::stoull(head.substr(at + 16));
        if (body.size() < length) body.resize(length);
        std::size_t have = head.size() - (end + 4);
        std::memcpy(body.data(), head.data() + end + 4, have);
        receive_all(m_fd, body.data() + have, length - have);
        return length;
    }

private:
    int m_fd;
};

// Reads `ranges` ranges of `range_bytes` of the file in turn with pread.
void pread_ranges(benchmark::State& state, const MediaFile& file, std::size_t range_bytes, std::size_t ranges) {
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(range_bytes);
    std::size_t turn = 0;
    for (auto _ : state) {
        auto offset = (turn++ % ranges) * range_bytes;
        for (std::size_t done = 0; done < range_bytes;) {
            auto n = ::pread(fd, buffer.data() + done, range_bytes - done, static_cast<off_t>(offset + done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * range_bytes));
}

void BM_PreadRange(benchmark::State& state) { pread_ranges(state, media_file(), kRangeBytes, kRanges); }
BENCHMARK(BM_PreadRange)->UseRealTime();

void BM_PreadFilmRange(benchmark::State& state) { pread_ranges(state, film_file(), kFilmRangeBytes, kFilmRanges); }
BENCHMARK(BM_PreadFilmRange)->UseRealTime();

std::uint16_t port_of(const tulv::shell::MediaServer& server) {
    auto host = server.origin().substr(std::string("http://").size());
    return static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
}

std::vector<std::string> range_requests(const std::string& target, const std::string& host, std::size_t range_bytes,
                                        std::size_t ranges) {
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < ranges; ++i)
        requests.push_back("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=" +
                           std::to_string(i * range_bytes) + "-" + std::to_string((i + 1) * range_bytes - 1) +
                           "\r\n\r\n");
    return requests;
}

void read_ranges(benchmark::State& state, std::uint16_t port, const std::vector<std::string>& requests,
                 std::size_t range_bytes) {
    Client client(port);
    std::vector<char> body(range_bytes);
    std::size_t turn = 0;
    for (auto _ : state) {
        if (client.get(requests[turn++ % requests.size()], body) != range_bytes) std::abort();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * range_bytes));
}

// A cached film video through the film route's serving step, on the media
// server's blocking pool as the route runs it.
void BM_FilmRangeThroughServer(benchmark::State& state) {
    const auto& file = film_file();
    auto started = tulv::shell::MediaServer::start();
    if (!started) std::abort();
    auto& server = **started;
    const auto path = file.path;
    server.register_stream_route(
        "/film/",
        [path](tulv::shell::StreamRequest request, tulv::shell::StreamResponder done) {
            done(tulv::characters::serve_cached_video(path, request.range));
        },
        tulv::shell::kCachedVideoCaps);
    const std::string host = server.origin().substr(std::string("http://").size());
    const auto target = "/" + server.token() + "/stream/film/0190a5b2c3d47f10a123456789abcdef";
    read_ranges(state, port_of(server), range_requests(target, host, kFilmRangeBytes, kFilmRanges), kFilmRangeBytes);
}
BENCHMARK(BM_FilmRangeThroughServer)->UseRealTime();

void BM_ServerRange(benchmark::State& state) {
    const auto& file = media_file();
    auto started = tulv::shell::MediaServer::start();
    if (!started) std::abort();
    auto& server = **started;
    server.allow_asset_file(file.path.string());
    const std::string host = server.origin().substr(std::string("http://").size());
    const auto target = asset_target(server, file.path.string());
    read_ranges(state, port_of(server), range_requests(target, host, kRangeBytes, kRanges), kRangeBytes);
}
BENCHMARK(BM_ServerRange)->UseRealTime();

// A thread that answers each one-byte request with `bytes` it already holds,
// no file, no HTTP: what loopback TCP itself costs for such answers.
void loopback_socket_answers(benchmark::State& state, std::size_t bytes) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::abort();
    std::thread sender([listener, bytes] {
        int fd = ::accept(listener, nullptr, nullptr);
        std::vector<char> held(bytes, 'x');
        char ask = 0;
        while (::recv(fd, &ask, 1, 0) == 1) send_all(fd, held.data(), held.size());
        ::close(fd);
    });
    int fd = connect_loopback(ntohs(address.sin_port));
    std::vector<char> body(bytes);
    for (auto _ : state) {
        send_all(fd, "?", 1);
        receive_all(fd, body.data(), body.size());
        benchmark::DoNotOptimize(body.data());
    }
    ::close(fd);
    sender.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The ceiling that loopback TCP itself sets on this machine for 4 MiB answers.
void BM_LoopbackSocketOnly(benchmark::State& state) { loopback_socket_answers(state, kRangeBytes); }
BENCHMARK(BM_LoopbackSocketOnly)->UseRealTime();

constexpr std::size_t kShotBytes = 8 + std::size_t(3840) * 2160 * 4;

void BM_CaptureImageThroughServer(benchmark::State& state) {
    auto started = tulv::shell::MediaServer::start();
    if (!started) std::abort();
    auto& server = **started;
    auto capture = std::make_shared<tulv::capture::Capture>();
    tulv::capture::CaptureSession session;
    session.id = 1;
    session.screens.push_back({std::make_shared<const std::string>(kShotBytes, 'x'), 0, 0, 3840, 2160, 0, 0, 3840, 2160});
    **capture->session.lock() = std::move(session);
    server.register_stream_route(
        "/capture/",
        [capture](tulv::shell::StreamRequest request, tulv::shell::StreamResponder done) {
            done(tulv::capture::serve_capture_image(*capture, request));
        },
        tulv::capture::kImageCaps);
    const std::string host = server.origin().substr(std::string("http://").size());
    const auto request = "GET /" + server.token() + "/stream/capture/1/0 HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    Client client(port_of(server));
    std::vector<char> body(kShotBytes);
    for (auto _ : state) {
        if (client.get(request, body, "HTTP/1.1 200") != kShotBytes) std::abort();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kShotBytes));
}
BENCHMARK(BM_CaptureImageThroughServer)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes over a plain loopback socket from memory held already.
void BM_LoopbackSocketShot(benchmark::State& state) { loopback_socket_answers(state, kShotBytes); }
BENCHMARK(BM_LoopbackSocketShot)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
