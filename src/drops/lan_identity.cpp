#include "drops/lan_identity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "base/atomic_write.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/hex.h"
#include "base/openssl_ptr.h"
#include "base/text.h"
#include "drops/protocol.h"

namespace tulv::drops {
namespace {

// Peers pin the certificate by its fingerprint and check neither name.
constexpr const char* kCommonName = "Tulv LAN drop";
constexpr const char* kHostName = "tulv-drop.local";
constexpr const char* kNotBefore = "19750101000000Z";
constexpr const char* kNotAfter = "40960101000000Z";
// A real file is under 1 kB; anything far larger is no identity of ours.
constexpr std::size_t kIdentityFileLimit = 65536;

// The identity file: the certificate and the key, each DER in base64.
struct IdentityFile {
    std::string cert;
    std::string key;
};
BOOST_DESCRIBE_STRUCT(IdentityFile, (), (cert, key))

template <class Fn>
std::string der_of(Fn&& encode) {
    unsigned char* out = nullptr;
    const int size = encode(&out);
    if (size <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
    OPENSSL_free(out);
    return bytes;
}

// The serial: the first 20 bytes of the SHA-256 of the public key, highest
// bit cleared, so it is positive and fits the 20-octet limit.
bool set_serial(X509* cert, EVP_PKEY* key) {
    const std::string pub = der_of([&](unsigned char** out) { return i2d_PUBKEY(key, out); });
    if (pub.empty()) return false;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(pub.data()), pub.size(), digest);
    digest[0] &= 0x7f;
    openssl::Bignum number(BN_bin2bn(digest, 20, nullptr));
    if (!number) return false;
    openssl::Integer serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
    return serial && X509_set_serialNumber(cert, serial.get()) == 1;
}

bool set_validity(X509* cert) {
    openssl::Time from(ASN1_TIME_new());
    openssl::Time until(ASN1_TIME_new());
    return from && until && ASN1_TIME_set_string_X509(from.get(), kNotBefore) == 1 &&
           ASN1_TIME_set_string_X509(until.get(), kNotAfter) == 1 && X509_set1_notBefore(cert, from.get()) == 1 &&
           X509_set1_notAfter(cert, until.get()) == 1;
}

bool set_names(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kCommonName), -1,
                                   -1, 0) != 1)
        return false;
    if (X509_set_issuer_name(cert, name) != 1) return false;
    const std::string san = std::string("DNS:") + kHostName;
    openssl::Extension ext(
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Result<> tighten_mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    if ((info.st_mode & 077) == 0) return {};
    if (::chmod(path.c_str(), 0600) != 0) return fail(text::errno_text(errno));
    return {};
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex::lower(digest, sizeof digest);
}

std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string identity_file_text(const LanIdentity& identity) {
    const auto encode = [](const std::string& bytes) {
        return text::base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    return record::write_json(IdentityFile{encode(identity.cert), encode(identity.key)}, record::Writer::Style::pretty);
}

std::optional<LanIdentity> parse_identity_file(std::string_view text) {
    const auto file = record::read_json<IdentityFile>(text);
    if (!file) return std::nullopt;
    auto cert_bytes = text::decode_base64(file->cert);
    auto key_bytes = text::decode_base64(file->key);
    if (!cert_bytes || !key_bytes) return std::nullopt;
    LanIdentity identity{std::move(*cert_bytes), std::move(*key_bytes), ""};
    identity.fingerprint = sha256_hex(identity.cert);
    return identity;
}

Result<LanIdentity> make_lan_identity() {
    const auto failed = [] { return fail(std::string(kCannotGenerate) + openssl_error_text()); };
    openssl::Key key(EVP_EC_gen("P-256"));
    if (!key) return failed();
    openssl::Certificate cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !set_serial(cert.get(), key.get()) ||
        !set_validity(cert.get()) || !set_names(cert.get()) || X509_set_pubkey(cert.get(), key.get()) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return failed();
    openssl::PrivateKeyInfo pkcs8(EVP_PKEY2PKCS8(key.get()));
    if (!pkcs8) return failed();
    LanIdentity identity;
    identity.cert = der_of([&](unsigned char** out) { return i2d_X509(cert.get(), out); });
    identity.key = der_of([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(pkcs8.get(), out); });
    if (identity.cert.empty() || identity.key.empty()) return failed();
    identity.fingerprint = sha256_hex(identity.cert);
    return identity;
}

Result<LanIdentity> load_lan_identity(const std::filesystem::path& data_root) {
    const auto path = data_root / kIdentityFile;
    if (auto text = read_file(path, kIdentityFileLimit)) {
        if (auto stored = parse_identity_file(*text)) {
            // The key must stay the owner's alone, whatever wrote the file.
            if (auto tightened = tighten_mode(path); !tightened)
                return fail(std::string(kCannotSave) + tightened.error());
            return *stored;
        }
    }
    auto identity = TRY(make_lan_identity());
    if (!path.has_parent_path()) return fail(std::string(kIdentityFolderInvalid));
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(std::string(kCannotCreateFolder) + ec.message());
    if (auto written = store_lan_identity(path, identity); !written)
        return fail(std::string(kCannotSave) + written.error());
    return identity;
}

Result<> store_lan_identity(const std::filesystem::path& path, const LanIdentity& identity) {
    return atomic_write_file(path, identity_file_text(identity), kPrivateFileMode);
}

}  // namespace tulv::drops
