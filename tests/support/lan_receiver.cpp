#include "support/lan_receiver.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include "drops/lan_identity.h"
#include "support/drop_fixture.h"

namespace tulv::testing {
namespace {

template <class T, void (*Free)(T*)>
struct Owned {
    T* p;
    explicit Owned(T* v) : p(v) {
        if (!p) throw std::runtime_error("openssl: " + drops::openssl_error_text());
    }
    ~Owned() { Free(p); }
};

void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || write(file) != 1) throw std::runtime_error("cannot write " + path.string());
    std::fclose(file);
}

}  // namespace

TestCertificate make_test_certificate(const std::filesystem::path& folder, bool expired) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.p, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.p), 1);
    if (expired) {
        ASN1_TIME_set_string(X509_getm_notBefore(cert.p), "20010101000000Z");
        ASN1_TIME_set_string(X509_getm_notAfter(cert.p), "20020101000000Z");
    } else {
        X509_gmtime_adj(X509_getm_notBefore(cert.p), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.p), 86400);
    }
    X509_NAME* name = X509_get_subject_name(cert.p);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("peer"), -1, -1, 0);
    X509_set_issuer_name(cert.p, name);
    X509_set_pubkey(cert.p, key.p);
    if (X509_sign(cert.p, key.p, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the test certificate");

    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.p, &der);
    TestCertificate out;
    out.fingerprint = drops::sha256_hex(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    std::filesystem::create_directories(folder);
    out.cert_pem = folder / (out.fingerprint.substr(0, 8) + "-cert.pem");
    out.key_pem = folder / (out.fingerprint.substr(0, 8) + "-key.pem");
    write_pem(out.cert_pem, [&](FILE* f) { return PEM_write_X509(f, cert.p); });
    write_pem(out.key_pem, [&](FILE* f) { return PEM_write_PrivateKey(f, key.p, nullptr, nullptr, 0, nullptr, nullptr); });
    return out;
}

LanReceiver::LanReceiver(const TestCertificate& certificate, const nlohmann::json& script)
    : m_child({"python3", lan_peer_script().string(), "receive", certificate.cert_pem.string(),
               certificate.key_pem.string(), script.dump()}) {
    if (auto line = m_child.wait_line("{\"port\"")) m_port = nlohmann::json::parse(*line)["port"].get<std::uint16_t>();
}

std::optional<nlohmann::json> LanReceiver::next(std::chrono::milliseconds limit) {
    auto line = m_child.wait_line("{", limit);
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line);
}

std::optional<nlohmann::json> LanReceiver::next_of(const std::string& key, std::chrono::milliseconds limit) {
    auto line = m_child.wait_line("{\"" + key + "\"", limit);
    if (!line) return std::nullopt;
    return nlohmann::json::parse(*line)[key];
}

}  // namespace tulv::testing
