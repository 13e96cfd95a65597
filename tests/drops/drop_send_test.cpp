// Sending to another device against the Python receiver: every failure
// reason from its answers, the cancel request (sent once the receiver had
// accepted, never before), the stall rule, the retry list, and a whole send
// whose bytes the receiver checks. The pure readers of the receiver's answers
// are checked as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drops/drop_send.h"
#include "drops/peer_client.h"
#include "drops/lan_identity.h"
#include "drops/packing.h"
#include "drops/zip_writer.h"
#include "support/lan_receiver.h"
#include "support/sender_host.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

constexpr auto kAccepted = R"({"sessionId":"sess-1","files":{"0":"tok-0","1":"tok-1"}})";

nlohmann::json answer(int status, std::string body = "") { return {{"status", status}, {"body", std::move(body)}}; }

nlohmann::json held(nlohmann::json answer) {
    answer["hang"] = true;
    return answer;
}

nlohmann::json script(nlohmann::json prepare, nlohmann::json upload = answer(200), nlohmann::json cancel = answer(200)) {
    return {{"/tulv/v1/info", answer(200, R"({"id":"peer-b"})")},
            {"/tulv/v1/prepare-upload", std::move(prepare)},
            {"/tulv/v1/upload", std::move(upload)},
            {"/tulv/v1/cancel", std::move(cancel)}};
}

struct DropSend : ::testing::Test {
    TempDir dir;
    SenderHost sender{net::make_client};
    TestCertificate cert = make_test_certificate(dir.path() / "certs");
    std::vector<std::string> two_files() {
        write_file(dir.path() / "a.txt", "alpha");
        write_file(dir.path() / "b.bin", std::string(300'000, 'b'));
        return {(dir.path() / "a.txt").string(), (dir.path() / "b.bin").string()};
    }
    std::string start(LanReceiver& receiver, std::vector<std::string> files, std::string fingerprint = {}) {
        sender.set_devices({SenderHost::device("peer-b", receiver.port(),
                                               fingerprint.empty() ? cert.fingerprint : fingerprint)});
        auto id = start_drop_send(sender.host, std::move(files), "peer-b");
        EXPECT_TRUE(id) << id.error();
        return id.value_or("");
    }
    // The targets of the requests the receiver saw before a marker request
    // that the test makes once the send has ended: whatever the send asked
    // came before it.
    std::vector<std::string> requests_until_marker(LanReceiver& receiver) {
        auto client = pinned_client(*sender.host, cert.fingerprint, PinnedUse::probe).value();
        const auto url = "https://127.0.0.1:" + std::to_string(receiver.port()) + "/marker";
        EXPECT_TRUE(sender.run(client->execute(net::build_request(client, net::Method::get, url))));
        std::vector<std::string> targets;
        while (auto request = receiver.next_of("request")) {
            if ((*request)["target"] == "/marker") break;
            targets.push_back((*request)["target"]);
        }
        return targets;
    }
    static std::vector<std::string> cancels(const std::vector<std::string>& targets) {
        std::vector<std::string> out;
        for (const auto& t : targets)
            if (t.starts_with("/tulv/v1/cancel")) out.push_back(t);
        return out;
    }
};

TEST_F(DropSend, EveryAnswerOfTheReceiverGivesItsReason) {
    const struct {
        const char* what;
        nlohmann::json script;
        std::string reason;
        bool cancel_request;
    } cases[] = {
        {"waiting for permission", script(answer(423, R"({"reason":"downloads_waiting"})")), "peer_waiting", false},
        {"denied, by reason not status", script(answer(423, R"({"reason":"downloads_denied"})")), "peer_denied", false},
        {"403 without a body", script(answer(403)), "prepare_http_403", false},
        {"403 with another reason", script(answer(403, R"({"reason":"x"})")), "prepare_http_403", false},
        {"a reason given twice", script(answer(423, R"({"reason":"downloads_waiting","reason":"downloads_denied"})")),
         "prepare_http_423", false},
        {"401 whatever its body", script(answer(401, R"({"reason":"downloads_denied"})")), "rejected", false},
        {"a server error", script(answer(500)), "prepare_http_500", false},
        {"acceptance that is not JSON", script(answer(200, "accepted")), "协议错误。", false},
        {"acceptance without file 1", script(answer(200, R"({"sessionId":"s","files":{"0":"t","7":"x"}})")),
         "协议错误。", true},
        {"an upload answered 500", script(answer(200, kAccepted), answer(500)), "upload_http_500", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanReceiver receiver(cert, c.script);
        const auto id = start(receiver, two_files());
        const auto end = sender.final_progress(id);
        ASSERT_TRUE(end);
        EXPECT_EQ((*end)["state"], "failed");
        EXPECT_EQ((*end)["reason"], c.reason);
        const auto seen = cancels(requests_until_marker(receiver));
        EXPECT_EQ(seen.size(), c.cancel_request ? 1u : 0u) << nlohmann::json(seen).dump();
        EXPECT_EQ(sender.drops.lock()->retries.back().id, id);
    }
}

TEST_F(DropSend, AFolderAndTwoFilesArriveWholeWithProgressAndNoStagingLeft) {
    auto files = two_files();
    const auto folder = dir.path() / "Photos";
    std::filesystem::create_directories(folder / "2024");
    write_file(folder / "2024" / "p.jpg", "jpeg bytes");
    files.push_back(folder.string());
    const auto accepted = R"({"sessionId":"sess-1","files":{"0":"tok-0","1":"tok-1","2":"tok-2","9":"extra"}})";
    LanReceiver receiver(cert, script(answer(200, accepted)));
    const auto id = start(receiver, files);
    const auto end = sender.final_progress(id);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "done") << end->dump();

    // The folder's archive is what packing the folder gives.
    Cancellation never;
    ASSERT_TRUE(pack_folder_zip(folder, "Photos", dir.path() / "ref.zip", never));
    const auto zip = read_text(dir.path() / "ref.zip");
    const std::uint64_t total = 5 + 300'000 + zip.size();
    EXPECT_EQ((*end)["sent"], total);
    EXPECT_EQ((*end)["total"], total);
    EXPECT_EQ((*end)["names"], nlohmann::json({"a.txt", "b.bin", "Photos"}));
    EXPECT_EQ((*end)["count"], 3);

    std::map<std::string, std::string> digests;
    std::map<std::string, nlohmann::json> heads;
    while (digests.size() < 3) {
        auto report = receiver.next();
        ASSERT_TRUE(report);
        if (report->contains("request")) heads[(*report)["request"]["target"]] = (*report)["request"]["headers"];
        if (report->contains("body") && (*report)["body"]["target"].get<std::string>().starts_with("/tulv/v1/upload"))
            digests[(*report)["body"]["target"]] = (*report)["body"]["sha256"];
    }
    const auto upload = [](int i) {
        return "/tulv/v1/upload?sessionId=sess-1&fileId=" + std::to_string(i) + "&token=tok-" + std::to_string(i);
    };
    EXPECT_EQ(digests[upload(0)], sha256_hex("alpha"));
    EXPECT_EQ(digests[upload(1)], sha256_hex(std::string(300'000, 'b')));
    EXPECT_EQ(digests[upload(2)], sha256_hex(zip));
    EXPECT_EQ(heads[upload(2)]["content-length"], std::to_string(zip.size()));
    EXPECT_EQ(heads[upload(2)]["authorization"], "Bearer " + std::string(SenderHost::kSecret));
    EXPECT_FALSE(heads[upload(2)].contains("transfer-encoding"));
    EXPECT_EQ(heads["/tulv/v1/prepare-upload"]["authorization"], "Bearer " + std::string(SenderHost::kSecret));

    const auto progress = sender.events("drop-progress");
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0]["state"], "preparing");
    EXPECT_EQ(progress[0]["total"], 0);
    EXPECT_EQ(progress[1]["state"], "preparing");
    EXPECT_EQ(progress[1]["total"], total);
    EXPECT_EQ(progress[2]["state"], "uploading");
    EXPECT_TRUE(progress[2]["reason"].is_null());
    EXPECT_FALSE(std::filesystem::exists(sender.staging() / id));
    EXPECT_TRUE(sender.drops.lock()->transfers.empty());
}

TEST_F(DropSend, ACancelSendsTheCancelRequestOnlyOnceTheReceiverAccepted) {
    const struct {
        const char* what;
        nlohmann::json script;
        std::string waited_body;
        std::vector<std::string> cancels;
    } cases[] = {
        {"before acceptance", script(held(answer(200, kAccepted))), "/tulv/v1/prepare-upload",
         {}},
        {"while uploading", script(answer(200, kAccepted), held(answer(200))), "/tulv/v1/upload",
         {"/tulv/v1/cancel?sessionId=sess-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LanReceiver receiver(cert, c.script);
        const auto id = start(receiver, two_files());
        // The receiver has the request whole and holds its answer back.
        for (;;) {
            auto body = receiver.next_of("body");
            ASSERT_TRUE(body);
            if ((*body)["target"].get<std::string>().starts_with(c.waited_body)) break;
        }
        cancel_transfer(sender.drops, id);
        cancel_transfer(sender.drops, id);  // a second cancel changes nothing
        const auto end = sender.final_progress(id);
        ASSERT_TRUE(end);
        EXPECT_EQ((*end)["state"], "cancelled");
        EXPECT_EQ(cancels(requests_until_marker(receiver)), c.cancels);
        EXPECT_TRUE(sender.drops.lock()->retries.empty());
    }
}

TEST_F(DropSend, AnUploadWhoseCounterStandsStillFails) {
    sender.host->limits.upload_stall = std::chrono::seconds(1);
    const auto big = dir.path() / "big.bin";
    write_file(big, "");
    std::filesystem::resize_file(big, 64 << 20);
    LanReceiver receiver(cert, script(answer(200, R"({"sessionId":"sess-1","files":{"0":"tok-0"}})"),
                                      {{"status", 200}, {"read_limit", 1024}}));
    const auto id = start(receiver, {big.string()});
    const auto end = sender.final_progress(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["reason"], "upload_stalled");
    EXPECT_EQ(cancels(requests_until_marker(receiver)), std::vector<std::string>{"/tulv/v1/cancel?sessionId=sess-1"});
}

TEST_F(DropSend, ATargetOutsideTheListOrWithAnotherCertificateIsOffline) {
    LanReceiver receiver(cert, script(answer(200, kAccepted)));
    const auto other = make_test_certificate(dir.path() / "other");
    const auto id = start(receiver, two_files(), other.fingerprint);
    const auto end = sender.final_progress(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["reason"], "offline");
    const auto report = receiver.next();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->contains("handshake_failed")) << report->dump();

    sender.set_devices(nlohmann::json::array());
    const auto unknown = start_drop_send(sender.host, two_files(), "peer-b");
    ASSERT_TRUE(unknown);
    const auto unknown_end = sender.final_progress(*unknown);
    ASSERT_TRUE(unknown_end);
    EXPECT_EQ((*unknown_end)["reason"], "offline");
}

TEST_F(DropSend, FailedSendsAreKeptForRetryUpToSixteen) {
    sender.set_devices(nlohmann::json::array());
    std::vector<std::string> ids;
    for (int i = 0; i < 17; ++i) {
        ids.push_back(start_drop_send(sender.host, two_files(), "peer-b").value());
        ASSERT_TRUE(sender.final_progress(ids.back()));
    }
    EXPECT_EQ(error_text(retry_drop_send(sender.host, ids.front())), kCannotRetry);
    const auto again = retry_drop_send(sender.host, ids.back());
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(*again, ids.back());
    EXPECT_EQ(error_text(retry_drop_send(sender.host, ids.back())), kCannotRetry);
    ASSERT_TRUE(sender.final_progress(*again));
}

TEST_F(DropSend, StartChecksTheTargetBeforeTheFilesAndEmitsNothing) {
    EXPECT_EQ(error_text(start_drop_send(sender.host, {}, "bad id!")), kBadTarget);
    EXPECT_EQ(error_text(start_drop_send(sender.host, {"/tmp/x"}, "")), kBadTarget);
    EXPECT_EQ(error_text(start_drop_send(sender.host, {}, "peer-b")), kNoFilesToSend);
    EXPECT_TRUE(sender.events("drop-progress").empty());
}

TEST_F(DropSend, UnusablePathsFailTheSendWithTheSystemsText) {
    sender.set_devices(nlohmann::json::array());
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "missing").string(), "unreadable: No such file or directory"},
        {(dir.path() / "pipe").string(), std::string(kNotAFile)},
    };
    for (const auto& [path, reason] : cases) {
        const auto id = start_drop_send(sender.host, {path}, "peer-b").value();
        const auto end = sender.final_progress(id);
        ASSERT_TRUE(end);
        EXPECT_EQ((*end)["reason"], reason) << path;
    }
}

TEST(HandedOver, OnlyTheNewestPathsThePlayerHandedOverMaySend) {
    Drops drops;
    drops.hand_over({"/home/me/a.txt", "/home/me/Photos"});
    EXPECT_TRUE(drops.check_handed_over({"/home/me/Photos", "/home/me/a.txt"}));
    EXPECT_EQ(error_text(drops.check_handed_over({"/home/me/a.txt", "/etc/shadow"})), kNotHandedOver);
    EXPECT_EQ(error_text(drops.check_handed_over({"/home/me/./a.txt"})), kNotHandedOver);
    std::vector<std::string> later;
    for (std::size_t i = 0; i < kMaxHandedOver - 1; ++i) later.push_back("/later/" + std::to_string(i));
    drops.hand_over({"/home/me/a.txt"});  // handed over again: the newest now
    drops.hand_over(later);
    EXPECT_EQ(error_text(drops.check_handed_over({"/home/me/Photos"})), kNotHandedOver);
    EXPECT_TRUE(drops.check_handed_over({"/home/me/a.txt", "/later/0"}));
}

// The bodies a peer answers with are read strictly: a member given twice,
// text after the value or a wrong type reads as no reason and no id.
TEST(PeerBodies, RefusalsAndInfoAreReadStrictly) {
    struct Case {
        unsigned status;
        std::optional<std::string> body;
        std::string_view reason;
    };
    const Case cases[] = {
        {423, R"({"reason":"downloads_waiting"})", "peer_waiting"},
        {403, R"({"reason":"downloads_denied","more":1})", "peer_denied"},
        {423, R"({"reason":"downloads_waiting","reason":"downloads_waiting"})", "prepare_http_423"},
        {403, R"({"reason":"downloads_denied"} x)", "prepare_http_403"},
        {403, R"({"reason":1})", "prepare_http_403"},
        {403, R"(["downloads_denied"])", "prepare_http_403"},
        {403, std::nullopt, "prepare_http_403"},
        {500, R"({"reason":"downloads_denied"})", "prepare_http_500"},
        {401, std::nullopt, "rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.value_or("(none)"));
        EXPECT_EQ(prepare_refusal(c.status, c.body), c.reason);
    }
    const std::pair<const char*, std::optional<std::string>> infos[] = {
        {R"({"id":"peer-b"})", "peer-b"},
        {R"( {"other":[1],"id":"peer-b"} )", "peer-b"},
        {R"({"id":"peer-b","id":"peer-c"})", std::nullopt},
        {R"({"id":"peer-b"}{})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"(["peer-b"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, id] : infos) EXPECT_EQ(parse_info(body), id) << body;
}

TEST(AcceptedAnswer, OnlyAWellFormedAcceptanceReads) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"sessionId":"s","files":{"0":"t"},"more":1})", true},
        {R"( {"sessionId":"s","files":{}} )", true},
        {R"({"sessionId":"s","sessionId":"s","files":{}})", false},
        {R"({"sessionId":"s","files":{"0":"t","0":"u"}})", false},
        {R"({"sessionId":1,"files":{}})", false},
        {R"({"sessionId":"s","files":{"0":1}})", false},
        {R"({"sessionId":"s","files":[]})", false},
        {R"({"files":{}})", false},
        {R"({"sessionId":"s","files":{}} x)", false},
        {R"(["s"])", false},
        {"", false},
    };
    for (const auto& [body, reads] : cases) EXPECT_EQ(parse_accepted(body).has_value(), reads) << body;
    const auto accepted = parse_accepted(R"({"sessionId":"s","files":{"0":"t0","1":"t1"}})").value();
    const std::vector<SendFile> files{{"/a", "a", 1}, {"/b", "b", 2}};
    const auto plan = build_upload_plan(files, accepted).value();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[1].token, "t1");
    EXPECT_EQ(plan[1].file_id, "1");
    EXPECT_EQ(plan[1].size, 2u);
    EXPECT_EQ(offer_body(files, "me"),
              R"({"files":[{"id":"0","name":"a","size":1},{"id":"1","name":"b","size":2}],"source":"me"})");
    EXPECT_EQ(offer_body(files, "me", "d1"),
              R"({"delivery":"d1","files":[{"id":"0","name":"a","size":1},{"id":"1","name":"b","size":2}],"source":"me"})");
}

}  // namespace
}  // namespace tulv::drops
