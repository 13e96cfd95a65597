// A friend delivery from Alice to Bob over real sockets: the development
// service creates it and keeps its storage, Bob's device is the Python
// receiver under a certificate of its own. The road table (direct, no
// device, device gone, device busy), a cancel in the middle of the direct
// uploads, the seventeenth failure, and the checks on what the service
// hands out for the cloud road.
#include <gtest/gtest.h>

#include <thread>

#include "drops/drop_send.h"
#include "friends/download.h"
#include "friends/send_flow.h"
#include "friends/transfer.h"
#include "net/service_call.h"
#include "support/alice_sends.h"
#include "support/dev_service_friend_files.h"
#include "support/lan_receiver.h"
#include "support/sender_host.h"
#include "support/poll.h"

namespace tulv::friends {
namespace {

using namespace tulv::testing;
using nlohmann::json;

constexpr auto kBobDevice = "0190a5b2c3d47abcb00000000000b0b0";
constexpr auto kAccepted = R"({"sessionId":"sess-1","files":{"0":"tok-0","1":"tok-1"}})";

json answer(int status, std::string body = "") { return {{"status", status}, {"body", std::move(body)}}; }

json held(json answer) {
    answer["hang"] = true;
    return answer;
}

json script(json prepare, json upload = answer(200)) {
    return {{"/tulv/v1/info", answer(200, json{{"id", kBobDevice}}.dump())},
            {"/tulv/v1/prepare-upload", std::move(prepare)},
            {"/tulv/v1/upload", std::move(upload)},
            {"/tulv/v1/cancel", answer(200)}};
}

struct FriendSend : ::testing::Test, AliceSends {
    std::vector<std::string> two_files() {
        write_file(dir.path() / "a.txt", "alpha");
        write_file(dir.path() / "b.bin", std::string(300'000, 'b'));
        return {(dir.path() / "a.txt").string(), (dir.path() / "b.bin").string()};
    }
    std::string start(std::vector<std::string> files, std::string handle = "BOB1") {
        auto id = start_friend_send(host, FriendSendJob{new_id(), std::move(files), std::move(handle), "给你"});
        EXPECT_TRUE(id) << id.error();
        return id.value_or("");
    }
    static std::string new_id() {
        static int next = 0;
        return "0190a5b2c3d47abca1234567000000" + std::to_string(10 + next++);
    }
    // The service-side calls of friend deliveries, as "METHOD path".
    std::vector<std::string> service_calls() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/friend") || r.path.starts_with("/storage/")) out.push_back(r.method + " " + r.path);
        return out;
    }
    std::vector<std::string> info_events() {
        std::vector<std::string> out;
        for (const auto& [event, data] : neighbours->infos()) out.push_back(event + " " + data.value("reason", ""));
        return out;
    }

    TempDir dir;
    TestCertificate cert = make_test_certificate(dir.path() / "certs");
};

TEST_F(FriendSend, EachRoadEndsDelivered) {
    const auto bob = [&](std::uint16_t port) { return json::array({SenderHost::device(kBobDevice, port, cert.fingerprint)}); };
    const std::vector<std::string> cloud_calls = {
        "POST /api/friends/BOB1/files", "POST /api/friend-files/ff-1/uploads", "PUT /storage/ff-1/0",
        "PUT /storage/ff-1/1", "POST /api/friend-files/ff-1/stored"};
    const struct {
        const char* what;
        std::optional<json> receiver_script;  // Bob's device, when it runs
        std::optional<std::uint16_t> listed_port;  // Bob's device as listed without one running
        std::string via;
        std::string direct_reason;  // logged when the direct road was left
    } cases[] = {
        {"Bob's device answers", script(answer(200, kAccepted)), std::nullopt, "lan", ""},
        {"Bob lists no device", std::nullopt, std::nullopt, "cloud", "offline"},
        {"Bob's device is off", std::nullopt, std::uint16_t{1}, "cloud", "offline"},
        {"Bob's device is busy", script(answer(429)), std::nullopt, "cloud", "prepare_http_429"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service->clear_requests();
        neighbours->clear_infos();
        std::unique_ptr<LanReceiver> receiver;
        if (c.receiver_script) receiver = std::make_unique<LanReceiver>(cert, *c.receiver_script);
        deliveries->set_devices("BOB1", receiver ? bob(receiver->port()) : c.listed_port ? bob(*c.listed_port) : json::array());
        const auto id = start(two_files());
        const auto end = sender.final_progress(id);
        ASSERT_TRUE(end);
        ASSERT_EQ((*end)["state"], "delivered") << end->dump();
        EXPECT_EQ((*end)["via"], c.via);
        EXPECT_EQ((*end)["sent"], 300'005);
        EXPECT_EQ((*end)["friend"]["name"], "Bob");
        EXPECT_EQ((*end)["owner"], "Alice");
        EXPECT_EQ((*end)["names"], json({"a.txt", "b.bin"}));
        const auto delivery = (*end)["delivery"].get<std::string>();
        if (c.via == "cloud") {
            EXPECT_EQ(deliveries->stored(delivery, 0), "alpha");
            EXPECT_EQ(deliveries->stored(delivery, 1), std::string(300'000, 'b'));
            EXPECT_EQ(deliveries->delivery(delivery).value()["status"], "ready");
            auto calls = cloud_calls;
            for (auto& call : calls)
                if (const auto at = call.find("ff-1"); at != std::string::npos) call.replace(at, 4, delivery);
            EXPECT_EQ(service_calls(), calls);
            EXPECT_EQ(info_events(), std::vector<std::string>{"friend_file_direct_unavailable " + c.direct_reason});
        } else {
            // The delivery's own bearer reached Bob's device, never a pass phrase.
            const auto prepare = receiver->next_of("request").value();
            EXPECT_EQ(prepare["target"], "/tulv/v1/info");
            const auto offer = receiver->next_of("request").value();
            EXPECT_EQ(offer["target"], "/tulv/v1/prepare-upload");
            EXPECT_EQ(offer["headers"]["authorization"],
                      "Bearer " + dev_delivery_token("dev-lan-pass-phrase", delivery));
            EXPECT_EQ(service_calls(), std::vector<std::string>{"POST /api/friends/BOB1/files"});
            EXPECT_EQ(info_events(), std::vector<std::string>{});
        }
        // The states in their order, repeats folded.
        std::vector<std::string> states;
        for (const auto& p : sender.events("friend-file-progress"))
            if (p["id"] == id && (states.empty() || states.back() != p["state"])) states.push_back(p["state"]);
        // "verify" only when one of Bob's devices answered.
        const std::vector<std::string> answered = {"link", "verify", "seal", "delivered"};
        const std::vector<std::string> unanswered = {"link", "seal", "delivered"};
        EXPECT_EQ(states, c.receiver_script ? answered : unanswered);
        EXPECT_TRUE(sender.drops.lock()->transfers.empty());
    }
}

TEST_F(FriendSend, ACancelDuringTheDirectUploadsReachesBobAndTheService) {
    LanReceiver receiver(cert, script(answer(200, kAccepted), held(answer(200))));
    deliveries->set_devices("BOB1", json::array({SenderHost::device(kBobDevice, receiver.port(), cert.fingerprint)}));
    const auto id = start(two_files());
    for (;;) {
        auto body = receiver.next_of("body");
        ASSERT_TRUE(body);
        if ((*body)["target"].get<std::string>().starts_with("/tulv/v1/upload")) break;
    }
    auto cancel_flag = [&] {
        const auto guard = sender.drops.lock();
        return guard->transfers.at(id);
    }();
    drops::cancel_transfer(sender.drops, id);
    const auto end = sender.final_progress(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["state"], "cancelled");
    EXPECT_EQ((*end)["via"], "lan");
    const auto delivery = (*end)["delivery"].get<std::string>();
    // Bob's device heard the cancel of its session; the service the withdraw.
    bool told = false;
    while (auto request = receiver.next_of("request")) {
        if ((*request)["target"] == "/tulv/v1/cancel?sessionId=sess-1") {
            told = true;
            break;
        }
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(service_calls().back(), "POST /api/friend-files/" + delivery + "/cancel");
    EXPECT_EQ(deliveries->delivery(delivery).value()["status"], "cancelled");
    EXPECT_TRUE(cancel_flag->is_raised());
    EXPECT_FALSE(kept.take(id).has_value());
}

TEST_F(FriendSend, ACancelBeforeTheServiceCreatedTheDeliveryWithdrawsNothing) {
    DevReply slow = DevReply::json(200, json::object());
    slow.delay = std::chrono::seconds(30);
    service->script("POST", "/api/friends/BOB1/files", slow);
    write_file(dir.path() / "a.txt", "alpha");
    const auto id = start({(dir.path() / "a.txt").string()});
    // The creation request is at the service, its answer held back.
    ASSERT_TRUE(tulv::testing::wait_until([&] { return !service_calls().empty(); }, std::chrono::seconds(20)));
    drops::cancel_transfer(sender.drops, id);
    const auto end = sender.final_progress(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["state"], "cancelled");
    EXPECT_EQ((*end)["sent"], 0);
    EXPECT_TRUE((*end)["delivery"].is_null());
    // The final event comes after the withdraw step: none was made.
    EXPECT_EQ(service_calls(), std::vector<std::string>{"POST /api/friends/BOB1/files"});
    EXPECT_FALSE(kept.take(id).has_value());
}

TEST_F(FriendSend, TheSeventeenthFailurePushesTheFirstOutOfRetry) {
    write_file(dir.path() / "a.txt", "alpha");
    std::vector<std::string> ids;
    for (int i = 0; i < 17; ++i) {
        // Nobody of that handle is Alice's friend: the service refuses.
        ids.push_back(start({(dir.path() / "a.txt").string()}, "CAROL7"));
        const auto end = sender.final_progress(ids.back());
        ASSERT_TRUE(end);
        EXPECT_EQ((*end)["state"], "failed");
        EXPECT_EQ((*end)["reason"], "not_friends");
        EXPECT_TRUE((*end)["delivery"].is_null());
    }
    EXPECT_EQ(retry_friend_send(host, ids[0]), std::unexpected(std::string(kCannotRetry)));
    const auto again = retry_friend_send(host, ids[1]);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, ids[1]);
    EXPECT_EQ(retry_friend_send(host, ids[1]), std::unexpected(std::string(kCannotRetry)));
    // The retried delivery fails again and is kept under its new id.
    ASSERT_TRUE(sender.final_progress(*again));
    EXPECT_TRUE(kept.take(*again).has_value());
    // No delivery was created, so nothing was withdrawn.
    EXPECT_EQ(service_calls(), (std::vector<std::string>(18, "POST /api/friends/CAROL7/files")));
}

TEST_F(FriendSend, WhatTheServiceHandsOutForStorageIsChecked) {
    const struct {
        std::string url;
        bool usable;
    } urls[] = {
        {"https://storage.example/put/1?sig=x", true},
        {"http://127.0.0.1:9/put", true},
        {"http://localhost:9/put", true},
        {"http://[::1]:9/put", true},
        {"http://storage.example/put", false},
        {"http://127.0.0.1.example/put", false},
        {"ftp://storage.example/put", false},
        {"/relative/put", false},
        {"https://", false},
    };
    for (const auto& u : urls) EXPECT_EQ(usable_storage_url(u.url), u.usable) << u.url;
    const struct {
        std::string name, value;
        bool usable;
    } headers[] = {
        {"x-amz-acl", "private", true},
        {"Content-Type", "application/octet-stream\tx", true},
        {"bad name", "v", false},
        {"", "v", false},
        {"x-a", "line\r\nInjected: 1", false},
        {"x-a", std::string("nul\0", 4), false},
    };
    for (const auto& h : headers) EXPECT_EQ(usable_header(h.name, h.value), h.usable) << h.name;
}

TEST_F(FriendSend, TheCloudRoadTakesOnlyWhatItCanUse) {
    write_file(dir.path() / "a.txt", "alpha");
    write_file(dir.path() / "b.txt", "beta");
    const auto target = [this](const std::string& id, int i, json headers = {{"x-dev-object", ""}}) {
        if (headers.contains("x-dev-object")) headers["x-dev-object"] = id;
        return json{{"url", service->url() + "/storage/" + id + "/" + std::to_string(i)}, {"headers", headers}};
    };
    DevReply moved = DevReply::text(307, "");
    moved.headers.emplace_back("Location", "/storage/elsewhere");
    const struct {
        const char* what;
        std::function<json(const std::string& id)> uploads;
        std::optional<DevReply> put;  // the answer to the first PUT
        std::string end;              // "delivered" or the reason
        bool put_made;
    } cases[] = {
        {"one target too few", [&](const std::string& id) { return json::array({target(id, 0)}); }, std::nullopt,
         "协议错误。", false},
        {"plain http beyond this computer",
         [&](const std::string& id) { return json::array({target(id, 0), json{{"url", "http://storage.example/b"}}}); },
         std::nullopt, "协议错误。", false},
        {"a header that breaks the request",
         [&](const std::string& id) { return json::array({target(id, 0), target(id, 1, {{"x-a", "1\r\nHost: x"}})}); },
         std::nullopt, "协议错误。", false},
        {"a redirect is not followed", [&](const std::string& id) { return json::array({target(id, 0), target(id, 1)}); },
         moved, "object_http_307", true},
        {"412 counts as stored", [&](const std::string& id) { return json::array({target(id, 0), target(id, 1)}); },
         DevReply::error(412, "exists"), "delivered", true},
    };
    int next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto delivery = "ff-" + std::to_string(next++);
        service->script("POST", "/api/friend-files/" + delivery + "/uploads", DevReply::json(200, {{"uploads", c.uploads(delivery)}}));
        if (c.put) service->script("PUT", "/storage/" + delivery + "/0", *c.put);
        // What a 412 says: storage has that object already.
        if (c.put && c.put->status == 412) deliveries->store(delivery, 0, "alpha");
        service->clear_requests();
        const auto id = start({(dir.path() / "a.txt").string(), (dir.path() / "b.txt").string()});
        const auto end = sender.final_progress(id);
        ASSERT_TRUE(end);
        EXPECT_EQ(c.end == "delivered" ? (*end)["state"] : (*end)["reason"], c.end);
        const auto calls = service_calls();
        EXPECT_EQ(std::ranges::any_of(calls, [](const std::string& call) { return call.starts_with("PUT"); }), c.put_made);
        // A delivery that did not arrive is withdrawn. The other file's PUT,
        // cut off by the failure, may reach the storage after that on its
        // own connection: the last call to the service is what counts.
        const auto last_call = std::ranges::find_if(calls.rbegin(), calls.rend(),
                                                    [](const std::string& call) { return !call.starts_with("PUT /storage/"); });
        ASSERT_NE(last_call, calls.rend());
        EXPECT_EQ(*last_call, "POST /api/friend-files/" + delivery + (c.end == "delivered" ? "/stored" : "/cancel"));
    }
}

TEST_F(FriendSend, AcceptedFilesComeFromStorageHeldToTheirSizes) {
    TempDir downloads;
    sender.neighbours->downloads_folder = downloads.path();
    write_file(downloads.path() / "a.txt", "taken");
    // "/hop/<n>/<id>/<i>" redirects n times, then to storage.
    service->route("GET", "/hop/*", [this](const DevRequest& request) {
        const auto rest = request.path.substr(5);
        const auto n = std::stoi(rest.substr(0, rest.find('/')));
        const auto next = n == 0 ? "/storage" + rest.substr(rest.find('/'))
                                 : "/hop/" + std::to_string(n - 1) + rest.substr(rest.find('/'));
        DevReply reply = DevReply::text(302, "");
        reply.headers.emplace_back("Location", next);
        return reply;
    });
    const auto at = [this](const std::string& id, int i) { return service->url() + "/storage/" + id + "/" + std::to_string(i); };
    const auto hops = [this](int n, const std::string& id) { return service->url() + "/hop/" + std::to_string(n) + "/" + id + "/0"; };
    // Several of the download's write pieces, each 4 KiB run of its own letter,
    // so that a piece landed out of order or twice shows.
    std::string large(1'000'000, ' ');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i / 4096) % 26);
    const struct {
        const char* what;
        std::string id;
        std::vector<Download> downloads;
        std::string end;  // "done" or the failure
        std::vector<std::string> landed;
    } cases[] = {
        {"two files; a taken name gets a number", "dl-1", {{"a.txt", at("dl-1", 0), 5}, {"b.bin", at("dl-1", 1), large.size()}},
         "done", {"a (1).txt", "b.bin"}},
        {"one byte too many", "dl-2", {{"c.txt", at("dl-2", 0), 4}}, "下载的文件比登记的大。", {}},
        {"one byte too few", "dl-3", {{"c.txt", at("dl-3", 0), 6}}, "下载的文件与登记的不一致。", {}},
        {"plain http to another host stops the rest", "dl-4",
         {{"d.txt", at("dl-4", 0), 5}, {"e.txt", "http://storage.example/e", 5}, {"f.txt", at("dl-4", 2), 5}},
         "下载信息无效。", {"d.txt"}},
        {"a name that is no file name", "dl-5", {{"../x", at("dl-5", 0), 5}}, "下载信息无效。", {}},
        {"nothing stored there", "dl-6", {{"g.txt", at("dl-6", 3), 5}}, "下载失败（HTTP 404）。", {}},
        {"five redirects are followed", "dl-7", {{"h.txt", hops(4, "dl-7"), 5}}, "done", {"h.txt"}},
        {"a sixth is not", "dl-8", {{"i.txt", hops(5, "dl-8"), 5}}, "下载失败（HTTP 302）。", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        deliveries->store(c.id, 0, "alpha");
        deliveries->store(c.id, 1, large);
        deliveries->store(c.id, 2, "gamma");
        const auto before = sender.events("drop-received").size();
        tulv::spawn(sender.runtime.executor(), download_friend_file(host, DownloadJob{c.id, "Alice", c.downloads}), "download");
        const auto end = sender.final_progress(c.id);
        ASSERT_TRUE(end);
        std::uint64_t landed_bytes = 0;
        std::vector<std::string> landed;
        const auto received = sender.events("drop-received");
        for (auto i = before; i < received.size(); ++i) {
            landed.push_back(received[i]["name"]);
            landed_bytes += received[i]["size"].get<std::uint64_t>();
            EXPECT_EQ(received[i]["from"], "Alice");
        }
        EXPECT_EQ(landed, c.landed);
        EXPECT_EQ((*end)["state"], c.end == "done" ? "done" : "failed");
        EXPECT_EQ((*end)["sent"], landed_bytes);
        if (c.end != "done") {
            EXPECT_EQ(sender.warnings().back().second["error"], c.end);
        }
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
    EXPECT_EQ(read_text(downloads.path() / "a.txt"), "taken");
    EXPECT_EQ(read_text(downloads.path() / "a (1).txt"), "alpha");
    EXPECT_EQ(read_text(downloads.path() / "b.bin"), large);
    // The third file after the refused one was never asked for.
    for (const auto& r : service->requests()) EXPECT_NE(r.path, "/storage/dl-4/2");
}

}  // namespace
}  // namespace tulv::friends
