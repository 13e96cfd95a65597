// Alice's and Bob's programs, each a whole application in this process with
// its real LAN server on 127.0.0.1, signed in to the development service.
// Alice sends a file to Bob from her pet: it travels straight to Bob's
// device over pinned TLS, Bob's server checks it with the service and keeps
// it in his inbox, the service lists it for him, and his accept lands it in
// Downloads; with Bob's server out of reach the same goes through the
// service's storage and Bob's accept downloads it. After each delivered send
// Alice's character takes her line as the opening of a turn about it.
//
// Bob's program is given Alice's service context, so both programs
// speak to the service under one sign-in: the service's account there is
// its own friend, which makes Alice's sends and Bob's receipts, lists and
// accepts one account's calls while every road and check runs as between
// two people.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/device.h"
#include "core/state.h"
#include "base/ids.h"
#include "conversation/conversation.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_devices.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friends.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace tulv::friends {
namespace {

using namespace tulv::testing;
using nlohmann::json;

constexpr std::string_view kHandle = "ME01";

std::string answered(const std::string& answer) {
    if (!answer.starts_with("ok ")) return {};
    const auto value = json::parse(answer.substr(3), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A port on 127.0.0.1 that nothing listens on any more.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct AliceAndBob : SignedInProcess {
    void SetUp() override {
        // Only Bob receives, so the one Downloads folder of this process is his.
        enter_lan_environment(config.path(), downloads.path());
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        conversation = std::make_unique<DevConversation>(add_conversation_endpoints(*service));
        devices = std::make_unique<DevDevices>(add_device_endpoints(*service));
        people = std::make_unique<DevFriends>(add_friend_endpoints(*service));
        people->add_person("", std::string(kHandle), "小林");
        people->befriend(kHandle, kHandle, 1700000000);
        deliveries = std::make_unique<DevFriendFiles>(add_friend_file_endpoints(*service, *people));
        conversation->tell_friend_files([this](const std::string&, const std::string&) { return deliveries->take_untold(kHandle); });
        route_to_dev_service(root.path(), *service);
        route_to_dev_service(root_bob.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), std::make_unique<LoopShell>(), give_lan_and_media_clients);
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) {
            s.characterId = std::string(kSignedInCharacter);
        }));
        bob = std::make_unique<InProcessApp>(root_bob.path(), std::make_unique<LoopShell>(), give_lan_clients);
        bob->install_router([] { return true; });
        bob->app->core().service.set(app->service());
        start_lan_device(*program);
        start_lan_device(*bob);
        bob_id = account::device::device_id(root_bob.path()).value();
        ASSERT_TRUE(pump([&] { return devices->beats().contains(bob_id); }));
        beat = json::parse(devices->beats().at(bob_id));
    }
    void TearDown() override {
        if (bob) bob->stop();
        SignedInProcess::TearDown();
        leave_lan_environment();
    }

    // Plays both applications' main threads.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return program->pump(
            [&] {
                bob->shell.drain_main();
                return done();
            },
            limit);
    }

    // Bob's device as the service offers it to senders, at `port`.
    void offer_bob_at(std::uint16_t port) {
        deliveries->set_devices(std::string(kHandle), json::array({{{"id", bob_id},
                                                                    {"name", "Bob's desk"},
                                                                    {"platform", "linux"},
                                                                    {"addresses", json::array({"127.0.0.1"})},
                                                                    {"port", port},
                                                                    {"fingerprint", beat["fingerprint"]}}}));
    }

    // Alice drops the file on Bob: the delivery's final progress.
    std::optional<json> send(const std::filesystem::path& file) {
        app->drops().hand_over({file.string()});
        const auto id = answered(program->invoke(
            "pet", "send_friend_files",
            {{"files", json::array({file.string()})}, {"handle", std::string(kHandle)}, {"said", "给你的照片"}}));
        EXPECT_FALSE(id.empty());
        std::optional<json> end;
        pump([&] {
            for (auto& p : emitted(*program, "friend-file-progress"))
                if (p["id"] == id && (p["state"] == "delivered" || p["state"] == "failed" || p["state"] == "cancelled"))
                    end = std::move(p);
            return end.has_value();
        });
        return end;
    }

    // Alice's character took her line as a turn about the delivery.
    bool announced(const std::string& delivery) {
        return pump([&] {
            const auto turns = conversation->turns();
            return std::ranges::any_of(turns, [&](const json& t) { return t.value("friendFile", "") == delivery; });
        });
    }

    // Bob's windows list the delivery as offered to him.
    json offered(const std::string& delivery) {
        const auto answer = bob->invoke("pet", "friend_files", json::object());
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        const auto list = json::parse(answer.substr(3));
        for (const auto& item : list["incoming"])
            if (item["id"] == delivery) return item;
        return nullptr;
    }

    TempDir root_bob;
    TempDir config;
    TempDir downloads;
    TempDir files;
    std::unique_ptr<DevConversation> conversation;
    std::unique_ptr<DevDevices> devices;
    std::unique_ptr<DevFriends> people;
    std::unique_ptr<DevFriendFiles> deliveries;
    std::unique_ptr<InProcessApp> bob;
    std::string bob_id;
    json beat;
};

TEST_F(AliceAndBob, AFileReachesBobDirectlyAndHisAcceptLandsIt) {
    offer_bob_at(beat["port"].get<std::uint16_t>());
    write_file(files / "photo.png", "png bytes");
    const auto end = send(files / "photo.png");
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "delivered") << end->dump();
    EXPECT_EQ((*end)["via"], "lan");
    const std::string delivery = (*end)["delivery"];

    // In Bob's inbox, held by his device at the service, offered to him.
    const auto inbox = root_bob.path() / "work" / "inbox";
    EXPECT_EQ(read_text(inbox / delivery / "photo.png"), "png bytes");
    EXPECT_EQ(deliveries->delivery(delivery).value()["heldDevice"], bob_id);
    const auto item = offered(delivery);
    EXPECT_EQ(item["status"], "ready");
    EXPECT_EQ(item["via"], "lan");
    EXPECT_TRUE(emitted(*bob, "drop-incoming").empty());
    EXPECT_TRUE(announced(delivery));
    // Bob's character said a turn: its receipt names the delivery once.
    for (int turn = 0; turn < 2; ++turn)
        bob->app->conversation().presented().spawn_turn_presented(bob->runtime.executor(), new_uuid_v7_hex(),
                                                                  std::string(kSignedInCharacter));
    ASSERT_TRUE(pump([&] { return conversation->receipts().size() == 2; }));
    ASSERT_TRUE(pump([&] { return !emitted(*bob, "friend-files-told").empty(); }));
    const auto told = emitted(*bob, "friend-files-told");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["ids"], json::array({delivery}));

    EXPECT_EQ(bob->invoke("pet", "accept_friend_file", {{"id", delivery}, {"from", "小林"}}), R"(ok "here")");
    EXPECT_EQ(read_text(downloads / "photo.png"), "png bytes");
    const auto received = emitted(*bob, "drop-received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["from"], "小林");
    EXPECT_FALSE(std::filesystem::exists(inbox / delivery));
    EXPECT_EQ(emitted(*bob, "friend-file-changed").back(), (json{{"id", delivery}, {"status", "accepted"}}));
}

TEST_F(AliceAndBob, WithBobsServerOutOfReachItGoesThroughStorage) {
    offer_bob_at(closed_port());
    write_file(files / "notes.txt", std::string(300'000, 'n'));
    const auto end = send(files / "notes.txt");
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "delivered") << end->dump();
    EXPECT_EQ((*end)["via"], "cloud");
    const std::string delivery = (*end)["delivery"];
    EXPECT_EQ(offered(delivery)["via"], "cloud");
    EXPECT_TRUE(announced(delivery));

    EXPECT_EQ(bob->invoke("pet", "accept_friend_file", {{"id", delivery}, {"from", "小林"}}), R"(ok "cloud")");
    ASSERT_TRUE(pump([&] {
        const auto receive = emitted(*bob, "friend-file-receive");
        return !receive.empty() && receive.back()["state"] != "receiving";
    }));
    EXPECT_EQ(emitted(*bob, "friend-file-receive").back()["state"], "done");
    EXPECT_EQ(read_text(downloads / "notes.txt"), std::string(300'000, 'n'));
    EXPECT_FALSE(std::filesystem::exists(root_bob.path() / "work" / "inbox" / delivery));
}

}  // namespace
}  // namespace tulv::friends
