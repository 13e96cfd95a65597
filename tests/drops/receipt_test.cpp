// A friend's delivery arriving at the drop server over real TLS from the
// independent Python peer, which plays a hostile sender as well: only an
// offer under the delivery's own token, registered at the service as
// offered and within its limits, with room left on the disk, gets in; every
// refusal leaves nothing in the inbox. A delivery let in lands in the inbox
// unseen by the windows and the service hears that this device holds it.
#include "drops/receipt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "drops/landing.h"
#include "drops/protocol.h"
#include "support/dev_service_friend_files.h"
#include "support/drop_fixture.h"
#include "support/poll.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using testing::DropFixture;
using nlohmann::json;

const std::string kSecret(DropFixture::kSecret);

std::string token_of(std::string_view id) { return testing::dev_delivery_token(kSecret, id); }

// d1 holds a.txt (5 bytes) and b.bin (3 bytes); d3 holds three files, one
// more than the service allows in one delivery.
json registered() {
    const json two = json::array({{{"name", "a.txt"}, {"size", 5}}, {{"name", "b.bin"}, {"size", 3}}});
    const json three =
        json::array({{{"name", "x"}, {"size", 1}}, {{"name", "y"}, {"size", 1}}, {{"name", "z"}, {"size", 1}}});
    return {{"incoming", json::array({{{"id", "d1"}, {"files", two}, {"status", "sending"}},
                                      {{"id", "d3"}, {"files", three}, {"status", "sending"}}})},
            {"limits", {{"maxBytes", 100}, {"maxCount", 2}}},
            {"outgoing", json::array()}};
}

std::string offer(std::string_view delivery, const json& files) {
    json body{{"source", "friend-desk"}, {"files", json::array()}, {"delivery", delivery}};
    for (std::size_t i = 0; i < files.size(); ++i)
        body["files"].push_back({{"id", std::to_string(i)}, {"name", files[i][0]}, {"size", files[i][1]}});
    return body.dump();
}

const json kAsRegistered = json::array({json::array({"a.txt", 5}), json::array({"b.bin", 3})});

// What the receiving child tells the test: where it serves, and the session
// it opened for the delivery with that file's upload token.
struct Receiving {
    std::uint16_t port = 0;
    std::string fingerprint;
    std::string session;
    std::string upload_token;
};

// A child process whose drop server receives into `inbox` and has opened a
// session of delivery d4 (one file of `size` bytes). Forked before this
// process starts any thread of its own; the child runs until it is killed.
pid_t start_receiving_child(const std::filesystem::path& inbox, std::uint64_t size, Receiving& out) {
    int report[2];
    if (::pipe(report) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        DropFixture f;
        f.change_host([&](DropHost& h) { h.inbox_root = inbox; });
        const json file{{"name", "big.bin"}, {"size", size}};
        f.set_friend_files(json{{"incoming", json::array({{{"id", "d4"}, {"files", {file}}, {"status", "sending"}}})},
                                {"outgoing", json::array()}});
        const auto lines = f.peer({"prepare", token_of("d4"), offer("d4", json::array({json::array({"big.bin", size})}))});
        if (lines.size() != 1 || lines[0].value("status", 0) != 200) ::_exit(2);
        const auto body = json::parse(lines[0]["body"].get<std::string>());
        const std::string line = json{{"port", f.port()},
                                      {"fingerprint", f.fingerprint()},
                                      {"session", body["sessionId"]},
                                      {"token", body["files"]["0"]}}
                                     .dump() +
                                 "\n";
        if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(report[1]);
    std::string line;
    char byte = 0;
    pollfd ready{report[0], POLLIN, 0};
    while (::poll(&ready, 1, 60'000) == 1 && ::read(report[0], &byte, 1) == 1 && byte != '\n') line += byte;
    ::close(report[0]);
    if (child > 0 && !line.empty()) {
        const auto told = json::parse(line);
        out = {told["port"], told["fingerprint"], told["session"], told["token"]};
    }
    return child;
}

// The first test of the file: the fork comes before any thread of this
// process is started. A friend's delivery killed while its file arrives leaves its staging
// folder, part file and all; the next start removes it and keeps what can
// still land: a committed delivery and a landing cut short.
TEST(FriendReceipt, ADeliveryKilledMidTransferLeavesNothingAfterTheNextStart) {
    testing::TempDir data;
    const auto inbox = data.path() / "work" / "inbox";
    std::filesystem::create_directories(inbox / "d2");
    testing::write_file(inbox / "d2" / "kept.txt", "kept");
    std::filesystem::create_directories(inbox / "d9.landing");
    testing::write_file(inbox / "d9.landing" / "left.txt", "left");
    // Not of this program's making: stays.
    std::filesystem::create_directories(inbox / "notes.staging-");
    constexpr std::uint64_t kSize = 1024 * 1024;
    Receiving receiving;
    const pid_t child = start_receiving_child(inbox, kSize, receiving);
    ASSERT_GT(child, 0);
    if (receiving.port == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the receiving child opened no session";
    }
    const auto staging = delivery_staging_folder(inbox, "d4", receiving.session);
    const auto part = part_file_path(staging, receiving.session, 0);

    const testing::TempDir scratch;
    testing::write_file(scratch.path() / "big.bin", std::string(kSize, 'b'));
    // The first half, then silence: past the server's write buffer, so that
    // the part file holds bytes when the kill comes.
    const std::string command = "python3 '" + testing::lan_peer_script().string() + "' " +
                                std::to_string(receiving.port) + " " + receiving.fingerprint + " upload " +
                                token_of("d4") + " " + receiving.session + " 0 " + receiving.upload_token + " '" +
                                (scratch.path() / "big.bin").string() + "' --trickle 524288 10 1";
    FILE* sender = ::popen(command.c_str(), "r");
    ASSERT_TRUE(sender);
    const bool arriving = testing::wait_until(
        [&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(part, ec);
            return !ec && size > 0;
        },
        std::chrono::seconds(60));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::pclose(sender);
    ASSERT_TRUE(arriving) << "no part file in " << staging;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(part));

    ASSERT_TRUE(remove_cut_short_stagings(inbox));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(inbox)) left.push_back(entry.path().filename());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"d2", "d9.landing", "notes.staging-"}));
    EXPECT_EQ(testing::read_text(inbox / "d2" / "kept.txt"), "kept");
    EXPECT_EQ(testing::read_text(inbox / "d9.landing" / "left.txt"), "left");
    // A second start finds nothing to do; an inbox never made is no error.
    EXPECT_TRUE(remove_cut_short_stagings(inbox));
    EXPECT_TRUE(remove_cut_short_stagings(data.path() / "never"));
}

TEST(FriendReceipt, RefusalsLeaveNothingInTheInbox) {
    DropFixture f;
    f.set_friend_files(registered());
    struct Case {
        const char* what;
        std::string bearer;
        std::string body;
        unsigned want;
    };
    const Case cases[] = {
        {"a delivery id with a dot", token_of("d.1"), offer("d.1", kAsRegistered), 400},
        {"the receiver's own pass phrase", kSecret, offer("d1", kAsRegistered), 401},
        {"the token of another delivery", token_of("d3"), offer("d1", kAsRegistered), 401},
        {"a delivery the service never registered", token_of("d9"), offer("d9", kAsRegistered), 403},
        {"an extra file", token_of("d1"),
         offer("d1", json::array({json::array({"a.txt", 5}), json::array({"b.bin", 3}), json::array({"c", 1})})), 403},
        {"a larger file", token_of("d1"), offer("d1", json::array({json::array({"a.txt", 5}), json::array({"b.bin", 4})})),
         403},
        {"a renamed file", token_of("d1"),
         offer("d1", json::array({json::array({"a.txt", 5}), json::array({"b.exe", 3})})), 403},
        {"a file left out", token_of("d1"), offer("d1", json::array({json::array({"a.txt", 5})})), 403},
        {"registered, but more files than the service allows", token_of("d3"),
         offer("d3", json::array({json::array({"x", 1}), json::array({"y", 1}), json::array({"z", 1})})), 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = f.peer({"prepare", c.bearer, c.body});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", 0u), c.want) << lines[0].dump();
        EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
    }

    // No room on the disk beyond the reserve.
    f.change_host([](drops::DropHost& h) { h.limits.inbox_reserve = std::uint64_t{1} << 62; });
    EXPECT_EQ(f.peer({"prepare", token_of("d1"), offer("d1", kAsRegistered)})[0]["status"], 507);
    f.change_host([](drops::DropHost& h) { h.limits.inbox_reserve = 0; });
    // The service cannot say what it registered.
    f.set_friend_files(std::nullopt);
    EXPECT_EQ(f.peer({"prepare", token_of("d1"), offer("d1", kAsRegistered)})[0]["status"], 503);
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
    EXPECT_TRUE(f.events("drop-incoming").empty());
}

TEST(FriendReceipt, ADeliveryLandsInTheInboxAndTheServiceHearsItIsHeld) {
    DropFixture f;
    f.set_friend_files(registered());
    const auto a = f.scratch("a.txt", "alpha");
    const auto b = f.scratch("b.bin", "bin");
    // An earlier copy of the delivery is replaced, not merged.
    std::filesystem::create_directories(f.inbox() / "d1");
    testing::write_file(f.inbox() / "d1" / "old.txt", "old");

    const auto lines = f.peer({"deliver", token_of("d1"), "d1", "friend-desk", a.string(), b.string()});
    ASSERT_EQ(lines.size(), 3u) << nlohmann::json(lines).dump();
    for (const auto& line : lines) EXPECT_EQ(line["status"], 200) << line.dump();
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{"d1"});
    EXPECT_EQ(testing::read_text(f.inbox() / "d1" / "a.txt"), "alpha");
    EXPECT_EQ(testing::read_text(f.inbox() / "d1" / "b.bin"), "bin");
    EXPECT_FALSE(std::filesystem::exists(f.inbox() / "d1" / "old.txt"));
    struct stat info {};
    ASSERT_EQ(::stat(f.inbox().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto calls = f.service_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), R"(POST /api/friend-files/d1/held {"device":"0190a5b2c3d47abca123456789abcdef"})");
    // Nothing of it reaches the windows or Downloads while it waits.
    EXPECT_TRUE(f.events("drop-incoming").empty());
    EXPECT_TRUE(f.events("drop-received").empty());
    EXPECT_TRUE(f.downloads_listing().empty());
}

TEST(FriendReceipt, AnUnheldOrBrokenDeliveryLeavesNoFolder) {
    DropFixture f;
    f.set_friend_files(registered());
    const auto a = f.scratch("a.txt", "alpha");
    const auto b = f.scratch("b.bin", "bin");
    const std::string token = token_of("d1");

    // The service refuses the held notice: the copy goes again.
    f.refuse_held(true);
    auto lines = f.peer({"deliver", token, "d1", "friend-desk", a.string(), b.string()});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["status"], 502);
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
    EXPECT_EQ(f.warnings().back(), "friend_file_held_failed operation_failed");
    f.refuse_held(false);

    // The same delivery offered twice: the first session ends, its staging
    // folder goes; one of the second's files fails and the rest goes too.
    const auto first = f.peer({"prepare", token, offer("d1", kAsRegistered)});
    ASSERT_EQ(first[0]["status"], 200);
    const auto first_session = json::parse(first[0]["body"].get<std::string>());
    const auto second = f.peer({"prepare", token, offer("d1", kAsRegistered)});
    ASSERT_EQ(second[0]["status"], 200);
    const auto session = json::parse(second[0]["body"].get<std::string>());
    // The replaced session is gone, and with it the token's standing there.
    EXPECT_EQ(f.peer({"upload", token, first_session["sessionId"], "0", first_session["files"]["0"], a.string()})[0]
                  ["status"],
              401);
    EXPECT_TRUE(f.wait_for([&] { return f.inbox_listing().size() == 1; }));
    EXPECT_EQ(f.peer({"upload", kSecret + "x", session["sessionId"], "0", session["files"]["0"], a.string()})[0]
                  ["status"],
              401);
    EXPECT_EQ(f.peer({"upload", token, session["sessionId"], "0", session["files"]["0"], a.string(), "--short", "2"})[0]
                  ["status"],
              400);
    EXPECT_EQ(f.peer({"upload", token, session["sessionId"], "1", session["files"]["1"], b.string()})[0]["status"], 409);
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
}

TEST(FriendReceipt, DeliveryTokenIsTheHmacOfTheIdUnderThePassPhrase) {
    // RFC 4231, test case 2.
    EXPECT_EQ(delivery_token("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_TRUE(delivery_token_matches("d1", token_of("d1"), kSecret));
    EXPECT_FALSE(delivery_token_matches("d1", kSecret, kSecret));
}

// The service's list decides without a peer: the delivery's files as
// registered, in order, and the limits when they are given.
TEST(FriendReceipt, TheRegisteredListDecides) {
    const Offer offer{"friend", {{"0", "a.txt", 5}, {"1", "b.bin", 3}}, "d1"};
    const json files = json::array({{{"name", "a.txt"}, {"size", 5}}, {{"name", "b.bin"}, {"size", 3u}}});
    const auto listed = [&](json delivery_files, json limits = nullptr) {
        json list{{"incoming", json::array({{{"id", "d0"}}, {{"id", "d1"}, {"files", std::move(delivery_files)}}})}};
        if (!limits.is_null()) list["limits"] = std::move(limits);
        return list;
    };
    struct Case {
        const char* what;
        json list;
        std::optional<unsigned> want;
    };
    const Case cases[] = {
        {"as registered", listed(files), std::nullopt},
        {"within the limits", listed(files, {{"maxCount", 2}, {"maxBytes", 8}}), std::nullopt},
        {"a limit that is no count is none", listed(files, {{"maxCount", "1"}}), std::nullopt},
        {"limits that are no object are none", listed(files, "few"), std::nullopt},
        {"entries without a text id are passed over",
         json{{"incoming", json::array({7, {{"id", 1}, {"files", files}}, {{"id", "d1"}, {"files", files}}})}},
         std::nullopt},
        {"one file too many", listed(files, {{"maxCount", 1}}), 403u},
        {"one byte too many", listed(files, {{"maxBytes", 7}}), 403u},
        {"files in another order", listed(json::array({files[1], files[0]})), 403u},
        {"another size", listed(json::array({files[0], {{"name", "b.bin"}, {"size", 4}}})), 403u},
        {"a size that is no count", listed(json::array({files[0], {{"name", "b.bin"}, {"size", -3}}})), 403u},
        {"a file without name", listed(json::array({files[0], {{"size", 3}}})), 403u},
        {"one file fewer", listed(json::array({files[0]})), 403u},
        {"files not a list", listed(files[0]), 403u},
        {"not listed", json{{"incoming", json::array({{{"id", "d2"}, {"files", files}}})}}, 403u},
        {"no list", json::object(), 403u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(registered_refusal(offer, c.list), c.want);
    }
    Offer own = offer;
    own.delivery.reset();
    EXPECT_EQ(registered_refusal(own, listed(files)), 403u);
}

}  // namespace
}  // namespace tulv::drops
