#include "components/digests.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/hex.h"
#include "base/openssl_ptr.h"
#include "components/texts.h"

namespace tulv::components {

struct Digest::Impl {
    openssl::DigestContext ctx{EVP_MD_CTX_new()};
    const EVP_MD* md = nullptr;
    bool ok = false;
};

Digest::Digest(Kind kind) : m_impl(std::make_unique<Impl>()) {
    m_impl->md = kind == Kind::sha256 ? EVP_sha256() : EVP_blake2b512();
    m_impl->ok = m_impl->ctx && EVP_DigestInit_ex(m_impl->ctx.get(), m_impl->md, nullptr) == 1;
}

Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    if (m_impl->ok) m_impl->ok = EVP_DigestUpdate(m_impl->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::string Digest::finish() {
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(m_impl->md)), '\0');
    unsigned int length = 0;
    if (!m_impl->ok ||
        EVP_DigestFinal_ex(m_impl->ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
        std::fill(out.begin(), out.end(), '\0');
    m_impl->ok = false;
    return out;
}

std::string sha256_hex(Digest& digest) {
    const auto bytes = digest.finish();
    return hex::lower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Blake2bDigest blake2b_bytes(Digest& digest) {
    const auto bytes = digest.finish();
    Blake2bDigest out{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
    return out;
}

}  // namespace tulv::components
