// The drop server over real TLS on 127.0.0.1, driven by the independent
// Python peer (tests/support/lan_peer.py), which pins the certificate. The
// program's surroundings (service, Downloads, windows) are the fake host's.
#include "drops/drop_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/runtime.h"
#include "drops/drop_service.h"
#include "drops/lan_identity.h"
#include "drops/protocol.h"
#include "support/drop_fixture.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using testing::DropFixture;
using testing::OfferedFile;

TEST(DropServerWire, EachDecisionInItsOrder) {
    DropFixture f;
    f.short_body_deadlines();
    const auto big = std::to_string(kOfferBodyLimit + 1);
    const std::string one_file = R"({"source":"desk","files":[{"id":"0","name":"a.txt","size":3}]})";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        unsigned want;
    };
    const Case cases[] = {
        {"unknown path", {"get", "/tulv/v1/nope"}, 404},
        {"trailing slash", {"get", "/tulv/v1/info/"}, 404},
        {"head of info", {"head", "/tulv/v1/info"}, 405},
        {"get of upload", {"get", "/tulv/v1/upload"}, 405},
        {"info", {"get", "/tulv/v1/info"}, 200},
        {"no bearer, body never sent", {"prepare-unauthorised"}, 401},
        {"4 MiB + 1", {"prepare-size", std::string(DropFixture::kSecret), big}, 413},
        {"body that pauses past the limit", {"prepare", std::string(DropFixture::kSecret), one_file, "1500"}, 408},
        {"exactly 4 MiB of no JSON", {"prepare-size", std::string(DropFixture::kSecret),
                                      std::to_string(kOfferBodyLimit)}, 400},
        {"wrong pass phrase", {"prepare", "not-the-phrase", one_file}, 401},
        {"no files", {"prepare", std::string(DropFixture::kSecret), R"({"source":"desk","files":[]})"}, 400},
        {"a source given twice", {"prepare", std::string(DropFixture::kSecret),
                                  R"({"source":"desk","source":"desk","files":[{"id":"0","name":"a","size":1}]})"}, 400},
        {"a size given twice", {"prepare", std::string(DropFixture::kSecret),
                                R"({"source":"desk","files":[{"id":"0","name":"a","size":1,"size":1}]})"}, 400},
        {"a name of two dots", {"prepare", std::string(DropFixture::kSecret),
                                R"({"source":"desk","files":[{"id":"0","name":"..","size":1}]})"}, 400},
        {"a delivery under the pass phrase", {"prepare", std::string(DropFixture::kSecret),
                                           R"({"source":"x","files":[{"id":"0","name":"a","size":1}],"delivery":"d1"})"},
         401},
        {"an offer", {"prepare", std::string(DropFixture::kSecret), one_file}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = f.peer(c.args);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
    }
    EXPECT_EQ(f.peer({"get", "/tulv/v1/info"})[0]["body"], R"({"id":"0190a5b2c3d47abca123456789abcdef"})");
}

TEST(DropServerWire, UploadRefusalsAndTheFileStates) {
    DropFixture f;
    f.short_body_deadlines();
    const auto file = f.scratch("abc.txt", "abcdef");
    // Refused at its head while its sender is still writing it: the answer
    // has to reach the sender, not a reset.
    const auto large = f.scratch("large.bin", std::string(6 * 1024 * 1024, 'x'));
    const auto session = f.prepare({{"x", "abc.txt", 6}, {"y", "abc.txt", 6}, {"z", "abc.txt", 6}});
    const std::string secret(DropFixture::kSecret);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        unsigned want;
    };
    const Case cases[] = {
        {"wrong bearer before a missing query", {"upload", "nope", "", "x", "t", file.string()}, 401},
        {"no session id", {"upload", secret, "", "x", session.token("x"), file.string()}, 400},
        {"chunked", {"upload", secret, session.id, "x", session.token("x"), file.string(), "--chunked"}, 411},
        {"unknown file", {"upload", secret, session.id, "w", session.token("x"), file.string()}, 403},
        {"wrong upload token", {"upload", secret, session.id, "x", session.token("y"), file.string()}, 403},
        {"a large body refused unread", {"upload", secret, session.id, "x", session.token("y"), large.string()}, 403},
        {"a large body under a wrong bearer", {"upload", "nope", session.id, "x", session.token("x"), large.string()},
         401},
        {"body ends short", {"upload", secret, session.id, "x", session.token("x"), file.string(), "--short", "2"}, 400},
        {"then the same file", {"upload", secret, session.id, "x", session.token("x"), file.string()}, 409},
        {"a body that stalls", {"upload", secret, session.id, "y", session.token("y"), file.string(), "--stall"}, 408},
        {"the last file lands", {"upload", secret, session.id, "z", session.token("z"), file.string()}, 200},
        {"the session is over", {"upload", secret, session.id, "z", session.token("z"), file.string()}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = f.peer(c.args);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
        EXPECT_FALSE(lines[0].contains("send_failed")) << "the server stopped reading before the body was in";
    }
    // Two of three failed: the session ends "failed"; the landed one is
    // announced with the session's id and the sender's name.
    EXPECT_EQ(f.events("drop-incoming").back()["state"], "failed");
    const auto received = f.events("drop-received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["id"], session.id + "-0");
    EXPECT_EQ(received[0]["from"], "Desk");
    EXPECT_EQ(received[0]["name"], "abc.txt");
    EXPECT_EQ(testing::read_text(f.downloads() / "abc.txt"), "abcdef");
    EXPECT_EQ(f.downloads_listing(), (std::vector<std::string>{"abc.txt"})) << "no part file stays";
}

// Bytes that differ everywhere, in a size that spans many TLS records and
// several pieces written to the part file and ends inside one: what lands is
// what was sent, in order, to the last byte.
TEST(DropServerWire, ALargeUploadLandsByteForByte) {
    DropFixture f;
    std::string content((3 << 20) + 12'345, '\0');
    std::mt19937 random(5);
    for (auto& c : content) c = static_cast<char>(random());
    const auto file = f.scratch("random.bin", content);
    const auto session = f.prepare({{"r", "random.bin", content.size()}});
    const auto lines =
        f.peer({"upload", std::string(DropFixture::kSecret), session.id, "r", session.token("r"), file.string()});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("status", 0u), 200u) << lines[0].dump();
    const auto landed = testing::read_text(f.downloads() / "random.bin");
    EXPECT_EQ(landed.size(), content.size());
    EXPECT_TRUE(landed == content) << "the landed bytes differ from the sent ones";
}

// More uploads at once than pool threads are lent to: those past the limit
// go through the runtime; every file lands whole either way, and no place
// stays taken.
TEST(DropServerWire, UploadsPastThePoolsShareLandWholeToo) {
    DropFixture f;
    std::mt19937 random(7);
    std::vector<std::string> contents;
    std::vector<std::filesystem::path> files;
    std::vector<OfferedFile> offer;
    for (int i = 0; i < kDirectUploads + 2; ++i) {
        std::string content((2 << 20) + i * 1'001, '\0');
        for (auto& c : content) c = static_cast<char>(random());
        const std::string name = "file-" + std::to_string(i) + ".bin";
        files.push_back(f.scratch(name, content));
        offer.push_back({std::to_string(i), name, content.size()});
        contents.push_back(std::move(content));
    }
    const auto session = f.prepare(offer);
    std::vector<std::vector<nlohmann::json>> lines(contents.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::string id = std::to_string(i);
        senders.emplace_back([&, i, id] {
            lines[i] = f.peer_alone({"upload", std::string(DropFixture::kSecret), session.id, id, session.token(id),
                                     files[i].string()});
        });
    }
    for (auto& sender : senders) sender.join();
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), 1u);
        EXPECT_EQ(lines[i][0].value("status", 0u), 200u) << lines[i][0].dump();
        EXPECT_TRUE(testing::read_text(f.downloads() / ("file-" + std::to_string(i) + ".bin")) == contents[i]);
    }
    EXPECT_EQ(f.host->direct_uploads.load(), 0);
}

// A body that stops halfway, after pieces of it were written to the part
// file: the piece deadline answers 408, a cancel of the session while the
// read waits answers 403 at once; either way the part file goes.
TEST(DropServerWire, AnUploadEndedMidBodyLeavesNoPartFile) {
    DropFixture f;
    const auto file = f.scratch("half.bin", std::string(2 << 20, 'h'));
    const std::string secret(DropFixture::kSecret);
    struct Case {
        const char* what;
        std::chrono::milliseconds limit;
        bool cancel;
        unsigned want;
    };
    const Case cases[] = {
        {"the next piece does not come in time", std::chrono::milliseconds(500), false, 408},
        {"the session is cancelled while the read waits", std::chrono::minutes(1), true, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.change_host([&](drops::DropHost& h) { h.limits.upload_chunk = c.limit; });
        const auto session = f.prepare({{"h", "half.bin", 2 << 20}});
        std::vector<nlohmann::json> lines;
        std::thread sender([&] {
            lines = f.peer({"upload", secret, session.id, "h", session.token("h"), file.string(), "--stall"});
        });
        if (c.cancel) {
            const auto uploading = [&] {
                const auto guard = f.drops.lock();
                const auto& sessions = guard->sessions;
                const auto it = sessions.find(session.id);
                return it != sessions.end() && it->second.files[0].written > 0;
            };
            EXPECT_TRUE(f.wait_for(uploading));
            cancel_drop_session(f.host, session.id);
        }
        sender.join();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
        EXPECT_EQ(f.downloads_listing(), std::vector<std::string>{}) << "no part file stays";
    }
}

// A sender that keeps sending, however slowly, goes on: the piece deadline
// is for the silence before each chunk, not for filling the piece. The
// limit stands for the 60 s one, the 10 bytes a quarter of it apart for
// a sender at 10 bytes every 15 s; the whole body takes longer than the
// limit. One that falls silent is cut when the limit has passed since its
// last chunk, and its part file goes. Both ways a body is read: by a pool
// thread, and through the runtime when the pool's places are taken.
TEST(DropServerWire, ATricklingSenderGoesOnAndASilentOneIsCut) {
    DropFixture f;
    constexpr auto kLimit = std::chrono::milliseconds(2000);
    f.change_host([&](drops::DropHost& h) { h.limits.upload_chunk = kLimit; });
    const std::string content = "a sender that trickles ten bytes at a time, ever so slowly..";
    ASSERT_EQ(content.size(), 60u);
    const auto file = f.scratch("slow.txt", content);
    const std::string gap = std::to_string((kLimit / 4).count());
    const std::string secret(DropFixture::kSecret);
    struct Case {
        const char* what;
        int places_taken;
        const char* pieces;  // sent before the silence; "" for all
        unsigned want;
    };
    const Case cases[] = {
        {"read by a pool thread", 0, "", 200},
        {"read through the runtime", kDirectUploads, "", 200},
        {"silent after two chunks, pool thread", 0, "2", 408},
        {"silent after two chunks, runtime", kDirectUploads, "2", 408},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.host->direct_uploads = c.places_taken;
        const auto session = f.prepare({{"s", "slow.txt", content.size()}});
        std::vector<std::string> args{"upload", secret, session.id, "s", session.token("s"), file.string(),
                                      "--trickle", "10", gap};
        if (*c.pieces) args.push_back(c.pieces);
        const auto lines = f.peer(args);
        f.host->direct_uploads = 0;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
        if (c.want == 200) {
            EXPECT_EQ(testing::read_text(f.downloads() / "slow.txt"), content);
            std::filesystem::remove(f.downloads() / "slow.txt");
        }
        EXPECT_EQ(f.downloads_listing(), std::vector<std::string>{}) << "no part file stays";
    }
}

// A Content-Length that is no plain decimal number, two lengths that differ,
// or a length beside a transfer coding: the sender hears 411 with no body
// instead of a closed connection, after the checks that come first, and the
// file is still to be sent.
TEST(DropServerWire, AnUnusableLengthIsAnswered411) {
    DropFixture f;
    const auto file = f.scratch("abc.txt", "abc");
    const std::string secret(DropFixture::kSecret);
    const auto session = f.prepare({{"0", "abc.txt", 3}});
    const auto upload = [&](std::string bearer, std::string id, std::vector<std::string> flags) {
        std::vector<std::string> args{"upload", bearer, id, "0", session.token("0"), file.string()};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        unsigned want;
    };
    const Case cases[] = {
        {upload(secret, session.id, {"--length", "abc"}), 411},
        {upload(secret, session.id, {"--length", "-3"}), 411},
        {upload(secret, session.id, {"--length", "+3"}), 411},
        {upload(secret, session.id, {"--length", "0x3"}), 411},
        {upload(secret, session.id, {"--length", "3, 4"}), 411},
        {upload(secret, session.id, {"--length", "3", "--chunked"}), 411},
        {upload("not-the-phrase", session.id, {"--length", "abc"}), 401},
        {upload(secret, "", {"--length", "0x3"}), 400},
        {upload(secret, session.id, {}), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.args).dump());
        const auto lines = f.peer(c.args);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
        EXPECT_EQ(lines[0].value("body", "?"), "");
    }
    EXPECT_EQ(testing::read_text(f.downloads() / "abc.txt"), "abc");
}

TEST(DropServerWire, CancelEndsTheSessionAndTheSeventeenthWaits) {
    DropFixture f;
    const auto file = f.scratch("a.txt", "a");
    const std::string secret(DropFixture::kSecret);
    const auto session = f.prepare({{"0", "a.txt", 1}});
    EXPECT_EQ(f.peer({"cancel", secret, session.id})[0]["status"], 200);
    EXPECT_EQ(f.peer({"upload", secret, session.id, "0", session.token("0"), file.string()})[0]["status"], 403);
    EXPECT_EQ(f.peer({"cancel", secret, session.id})[0]["status"], 403);
    EXPECT_EQ(f.events("drop-incoming").back()["state"], "cancelled");

    const auto lines = f.peer({"sessions", secret, "17"});
    ASSERT_EQ(lines.size(), 17u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(lines[i]["status"], 200) << i;
    EXPECT_EQ(lines[16]["status"], 429);
    // 1 + 16 sessions said "receiving"; the 17th said nothing.
    EXPECT_EQ(f.events_with("drop-incoming", "state", "receiving"), 17u);
}

TEST(DropServerWire, ConnectionsThatMisbehaveAreClosedWithoutAnAnswer) {
    DropFixture f(DropFixture::short_deadlines());
    for (const char* mode : {"stall-handshake", "plain", "stall-head", "h2"}) {
        SCOPED_TRACE(mode);
        const auto lines = f.peer({mode});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["closed"], true);
        EXPECT_EQ(lines[0]["answered"], false);
    }
    // Every one of them gave its permit back.
    EXPECT_TRUE(f.wait_for([&] { return f.counts().open == 0; }));
}

}  // namespace
}  // namespace tulv::drops
