// The digests of a downloaded archive, fed piece by piece as it arrives:
// SHA-256 (compared with the manifest) and BLAKE2b-512 (what the minisign
// signature signs). One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tulv::components {

using Blake2bDigest = std::array<std::uint8_t, 64>;

class Digest {
public:
    enum class Kind : std::uint8_t { sha256, blake2b512 };
    explicit Digest(Kind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::string_view bytes);
    // The digest's bytes; a digest that failed gives zeros, which match no
    // manifest and verify no signature.
    std::string finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

std::string sha256_hex(Digest& digest);
Blake2bDigest blake2b_bytes(Digest& digest);

}  // namespace tulv::components
