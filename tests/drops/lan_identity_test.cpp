#include "drops/lan_identity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/read_file.h"
#include "base/text.h"
#include "drops/drop_server.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using testing::TempDir;

std::filesystem::path identity_path(const TempDir& root) { return root.path() / kIdentityFile; }

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string b64(const std::string& bytes) {
    return text::base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(LanIdentity, NewFileHoldsExactBytesPrivatelyAndACertificateOfTheRightShape) {
    TempDir root;
    const auto identity = load_lan_identity(root.path());
    ASSERT_TRUE(identity) << identity.error();
    const auto path = identity_path(root);
    EXPECT_EQ(read_file(path).value(), "{\n  \"cert\": \"" + b64(identity->cert) + "\",\n  \"key\": \"" +
                                           b64(identity->key) + "\"\n}");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(identity->fingerprint, sha256_hex(identity->cert));
    EXPECT_EQ(identity->fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(identity->fingerprint.size(), 64u);

    const auto* der = reinterpret_cast<const unsigned char*>(identity->cert.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &der, long(identity->cert.size())), &X509_free);
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    EVP_PKEY* pub = X509_get0_pubkey(cert.get());
    ASSERT_TRUE(pub);
    EXPECT_TRUE(EVP_PKEY_is_a(pub, "EC"));
    EXPECT_EQ(X509_verify(cert.get(), pub), 1);
    ASN1_TIME* before = X509_getm_notBefore(cert.get());
    ASN1_TIME* after = X509_getm_notAfter(cert.get());
    std::tm tm_before{};
    std::tm tm_after{};
    ASSERT_EQ(ASN1_TIME_to_tm(before, &tm_before), 1);
    ASSERT_EQ(ASN1_TIME_to_tm(after, &tm_after), 1);
    EXPECT_EQ(tm_before.tm_year + 1900, 1975);
    EXPECT_EQ(tm_after.tm_year + 1900, 4096);
    EXPECT_TRUE(make_tls_config(*identity)) << "the TLS layer takes the new pair";
}

TEST(LanIdentity, ReloadKeepsTheIdentityAndTightensALooseMode) {
    TempDir root;
    const auto first = load_lan_identity(root.path()).value();
    const auto path = identity_path(root);
    const auto bytes = read_file(path).value();
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const auto second = load_lan_identity(root.path());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->fingerprint, first.fingerprint);
    EXPECT_EQ(second->cert, first.cert);
    EXPECT_EQ(second->key, first.key);
    EXPECT_EQ(read_file(path).value(), bytes);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(LanIdentity, DamagedFilesAreReplacedAndUsableOnesKept) {
    const auto good = make_lan_identity().value();
    const std::string cert = b64(good.cert);
    const std::string key = b64(good.key);
    std::string broken_line = cert;
    broken_line.insert(10, "\\n");
    std::string unpadded = cert;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    if (unpadded.size() == cert.size()) unpadded.pop_back();
    struct Case {
        const char* what;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"array", "[]", false},
        {"null", "null", false},
        {"not json", "{\"cert\": ", false},
        {"no key", "{\"cert\": \"" + cert + "\"}", false},
        {"key a number", "{\"cert\": \"" + cert + "\", \"key\": 5}", false},
        {"line break in cert", "{\"cert\": \"" + broken_line + "\", \"key\": \"" + key + "\"}", false},
        {"cert without padding", "{\"cert\": \"" + unpadded + "\", \"key\": \"" + key + "\"}", false},
        {"cert twice", "{\"cert\": \"" + cert + "\", \"cert\": \"" + cert + "\", \"key\": \"" + key + "\"}", false},
        {"trailing text", "{\"cert\": \"" + cert + "\", \"key\": \"" + key + "\"} x", false},
        {"extra member", "{\"comment\": \"mine\", \"cert\": \"" + cert + "\", \"key\": \"" + key + "\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        write_text(identity_path(root), c.text);
        const auto loaded = load_lan_identity(root.path());
        ASSERT_TRUE(loaded) << loaded.error();
        if (c.kept) {
            EXPECT_EQ(loaded->fingerprint, good.fingerprint);
            EXPECT_EQ(read_file(identity_path(root)).value(), c.text);
        } else {
            EXPECT_NE(loaded->fingerprint, good.fingerprint);
            EXPECT_EQ(read_file(identity_path(root)).value(), identity_file_text(*loaded));
        }
    }
}

TEST(LanIdentity, AForeignKeyIsRefusedByTheTlsLayerAndTheFileKept) {
    TempDir root;
    const auto mine = make_lan_identity().value();
    const auto other = make_lan_identity().value();
    LanIdentity mixed{mine.cert, other.key, ""};
    const std::string text = identity_file_text(mixed);
    write_text(identity_path(root), text);
    const auto loaded = load_lan_identity(root.path());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->fingerprint, mine.fingerprint);
    const auto tls = make_tls_config(*loaded);
    ASSERT_FALSE(tls);
    EXPECT_TRUE(tls.error().starts_with("证书无效：")) << tls.error();
    EXPECT_GT(tls.error().size(), std::string_view("证书无效：").size());
    EXPECT_EQ(read_file(identity_path(root)).value(), text);
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST(LanIdentity, KillDuringWritesLeavesAWholeFile) {
    TempDir root;
    const auto path = identity_path(root);
    std::filesystem::create_directories(path.parent_path());
    const auto a = make_lan_identity().value();
    const auto b = make_lan_identity().value();
    ASSERT_TRUE(store_lan_identity(path, a));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        for (unsigned n = 0;; ++n) {
            if (!store_lan_identity(path, n % 2 ? a : b)) ::_exit(3);
            const char tick = 1;
            if (n == 50 && ::write(ready[1], &tick, 1) != 1) ::_exit(4);
        }
    }
    ::close(ready[1]);
    char tick = 0;
    // The child has written 50 times and is writing again: kill it mid-loop.
    ASSERT_EQ(::read(ready[0], &tick, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto parsed = parse_identity_file(read_file(path).value());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->fingerprint == a.fingerprint || parsed->fingerprint == b.fingerprint);
}

TEST(LanIdentity, Base64IsReadOnlyInItsCanonicalForm) {
    struct Case {
        std::string_view in;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"", std::string()},         {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")}, {"Zh==", std::nullopt},     {"Zm9=", std::nullopt},
        {"Zg", std::nullopt},         {"Zg=a", std::nullopt},     {"Z g=", std::nullopt},
        {"Zg==Zg==", std::nullopt},   {"Zm-v", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::decode_base64(c.in), c.want);
    }
}

}  // namespace
}  // namespace tulv::drops
