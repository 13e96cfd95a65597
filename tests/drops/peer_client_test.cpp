// The pinned client and the probe against the Python receiver, which
// presents certificates of the test's own: only the published digest
// passes (dates and names do not matter), a mismatch ends the handshake
// before any request byte, and the probe and `nearby_devices` go only to
// usable addresses of the other devices.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "drops/peer_client.h"
#include "support/lan_receiver.h"
#include "support/sender_host.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

nlohmann::json info_script(const std::string& id, int status = 200) {
    return {{"/tulv/v1/info", {{"status", status}, {"body", nlohmann::json{{"id", id}}.dump()}}}};
}

Peer peer_on(const std::string& id, std::uint16_t port, std::string fingerprint) {
    Peer peer;
    peer.id = id;
    peer.addresses = {"127.0.0.1"};
    peer.port = port;
    peer.fingerprint = std::move(fingerprint);
    return peer;
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct PeerClient : ::testing::Test {
    TempDir dir;
    SenderHost sender{net::make_client};
    TestCertificate own = make_test_certificate(dir.path());
    TestCertificate other = make_test_certificate(dir.path());
    TestCertificate expired = make_test_certificate(dir.path(), true);

    std::optional<std::string> probe(const Peer& peer) { return sender.run(probe_peer(sender.host, peer)); }
};

TEST_F(PeerClient, OnlyThePublishedDigestPassesAndAMismatchSendsNoRequestByte) {
    struct Case {
        const char* what;
        const TestCertificate& presented;
        std::string pinned;
        bool answers;
    };
    const Case cases[] = {
        {"the published certificate", own, own.fingerprint, true},
        {"an expired certificate with the published digest", expired, expired.fingerprint, true},
        {"another certificate", other, own.fingerprint, false},
        {"the digest in upper case", own, upper(own.fingerprint), false},
    };
    for (const auto& c : cases) {
        LanReceiver receiver(c.presented, info_script("peer-b"));
        ASSERT_NE(receiver.port(), 0) << c.what;
        const auto found = probe(peer_on("peer-b", receiver.port(), c.pinned));
        EXPECT_EQ(found.has_value(), c.answers) << c.what;
        const auto report = receiver.next();
        ASSERT_TRUE(report) << c.what;
        if (c.answers) {
            EXPECT_EQ(*found, "127.0.0.1:" + std::to_string(receiver.port())) << c.what;
            EXPECT_EQ((*report)["request"]["target"], "/tulv/v1/info") << c.what;
        } else {
            // The one connection ended in the handshake: no request came first.
            EXPECT_TRUE(report->contains("handshake_failed")) << c.what << ": " << report->dump();
        }
    }
}

TEST_F(PeerClient, ProxyVariablesAreIgnored) {
    LanReceiver receiver(own, info_script("peer-b"));
    for (const auto* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, "http://127.0.0.1:9", 1);
    const auto found = probe(peer_on("peer-b", receiver.port(), own.fingerprint));
    for (const auto* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    EXPECT_TRUE(found.has_value());
}

TEST_F(PeerClient, AnAnswerCountsByItsIdNotItsStatus) {
    const struct {
        nlohmann::json script;
        bool answers;
    } cases[] = {
        {info_script("peer-b", 404), true},
        {info_script("peer-c"), false},
        {{{"/tulv/v1/info", {{"status", 200}, {"body", "not json"}}}}, false},
        {{{"/tulv/v1/info", {{"status", 200}, {"body", R"({"id":7})"}}}}, false},
        // Read strictly: an id given twice is no answer, whichever it names.
        {{{"/tulv/v1/info", {{"status", 200}, {"body", R"({"id":"peer-b","id":"peer-b"})"}}}}, false},
        {{{"/tulv/v1/info", {{"status", 200}, {"body", R"({"id":"peer-b"} {})"}}}}, false},
    };
    for (const auto& c : cases) {
        LanReceiver receiver(own, c.script);
        EXPECT_EQ(probe(peer_on("peer-b", receiver.port(), own.fingerprint)).has_value(), c.answers) << c.script.dump();
    }
}

TEST(ProbeTargets, OnlyIpAddressesInTheServersRangesAreAsked) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"127.0.0.1", "127.0.0.1:4000"},
        {"192.168.1.20", "192.168.1.20:4000"},
        {"10.1.2.3", "10.1.2.3:4000"},
        {"::1", "[::1]:4000"},
        {"fd00::5", "[fd00::5]:4000"},
        {"fe80::1%eth0", std::nullopt},
        {"8.8.8.8", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"::ffff:8.8.8.8", std::nullopt},
        {"desk.local", std::nullopt},
        {"192.168.1.20:80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, target] : cases) EXPECT_EQ(probe_target(address, 4000), target) << address;
}

TEST_F(PeerClient, NearbyDevicesListsTheOthersThatAnswerInListOrder) {
    LanReceiver b(own, info_script("peer-b"));
    LanReceiver self(own, info_script(std::string(SenderHost::kSelf)));
    LanReceiver d(own, info_script("peer-d"));
    auto far = SenderHost::device("peer-far", b.port(), own.fingerprint);
    far["addresses"] = {"desk.local", "fe80::1%eth0", "8.8.8.8"};
    sender.set_devices({
        SenderHost::device("peer-d", d.port(), own.fingerprint),
        SenderHost::device(std::string(SenderHost::kSelf), self.port(), own.fingerprint),
        SenderHost::device("peer-no-port", 0, own.fingerprint),
        SenderHost::device("peer-short", b.port(), own.fingerprint.substr(1)),
        SenderHost::device("peer-other-cert", b.port(), other.fingerprint),
        far,
        SenderHost::device("peer-b", b.port(), own.fingerprint),
    });
    const auto ids = sender.run(nearby_devices(sender.host));
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_EQ(*ids, (std::vector<std::string>{"peer-d", "peer-b"}));
    // This device is not listed, even when it answers.
    sender.set_devices(nlohmann::json::array({SenderHost::device(std::string(SenderHost::kSelf), self.port(), own.fingerprint)}));
    const auto alone = sender.run(nearby_devices(sender.host));
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_TRUE(alone->empty());
}

}  // namespace
}  // namespace tulv::drops
