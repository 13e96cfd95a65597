// What the LAN drop benchmarks share: a payload of random bytes (nothing
// on the way can shorten it), the median of the rounds, and the parts of
// their floors made of OpenSSL alone. A failure ends the program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace tulv::bench {

inline void write_random(const std::filesystem::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < bytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, bytes - written)));
    }
}

inline double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// A server context with the benchmark's key (`cert.pem`, `key.pem` in `keys`).
inline SSL_CTX* floor_server_context(const std::filesystem::path& keys) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_file(context, (keys / "cert.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, (keys / "key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "OpenSSL refused the benchmark's key\n");
        std::exit(1);
    }
    return context;
}

// A listening socket on a free loopback port; `address` says where.
inline int loopback_listener(sockaddr_in& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "no loopback port\n");
        std::exit(1);
    }
    return listener;
}

}  // namespace tulv::bench
