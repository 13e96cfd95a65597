// Two devices of one account, each a whole application in this process with
// its real LAN server on 127.0.0.1, both signed in to the development
// service, which lists each to the other from their heartbeats. The pages'
// commands on A send to B over the pinned client: a folder and two files land
// on B as they were sent (the folder as the same archive A packs); a cancel
// in the middle of an upload leaves no part file on B and no staging folder
// on A; a failed send is retried under a new id; a path the player never
// handed over is refused.
//
// B is given A's service context, so B's service calls go out with A's
// sign-in: the same account, as two computers of one player.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/device.h"
#include "drops/drops.h"
#include "drops/packing.h"
#include "support/dev_service_devices.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;
using nlohmann::json;

// The id a command answered ("ok \"<id>\"").
std::string answered_id(const std::string& answer) {
    if (!answer.starts_with("ok ")) return {};
    const auto value = json::parse(answer.substr(3), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

struct TwoDevices : SignedInProcess {
    void SetUp() override {
        // Only B receives, so the one Downloads folder of this process is B's.
        enter_lan_environment(config.path(), downloads.path());
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        devices = std::make_unique<DevDevices>(add_device_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        route_to_dev_service(root_b.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), std::make_unique<LoopShell>(), give_lan_and_media_clients);
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
        b = std::make_unique<InProcessApp>(root_b.path(), std::make_unique<LoopShell>(), give_lan_clients);
        b->install_router([] { return true; });
        b->app->core().service.set(app->service());
        start_lan_device(*program);
        start_lan_device(*b);
        a_id = account::device::device_id(root.path()).value();
        b_id = account::device::device_id(root_b.path()).value();
        ASSERT_NE(a_id, b_id);
        // The service's record of both beats: both servers are up and listed.
        ASSERT_TRUE(pump([&] { return devices->beats().contains(a_id) && devices->beats().contains(b_id); },
                         std::chrono::seconds(60)));
    }
    void TearDown() override {
        if (b) b->stop();
        SignedInProcess::TearDown();
        leave_lan_environment();
    }

    // Plays both applications' main threads.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return program->pump(
            [&] {
                b->shell.drain_main();
                return done();
            },
            limit);
    }

    // What the player hands over on A (a drop on her, a pick), then sends to B.
    std::string send(const std::vector<std::string>& files) {
        app->drops().hand_over(files);
        return program->invoke("pet", "send_drop", {{"files", files}, {"target", b_id}});
    }

    // A's first `drop-progress` of the send that `match` accepts.
    std::optional<json> progress(const std::string& id, const std::function<bool(const json&)>& match) {
        std::optional<json> found;
        pump([&] {
            for (auto& p : emitted(*program, "drop-progress"))
                if (p["id"] == id && match(p)) {
                    found = std::move(p);
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<json> final_progress(const std::string& id) {
        return progress(id, [](const json& p) {
            return p["state"] == "done" || p["state"] == "cancelled" || p["state"] == "failed";
        });
    }
    std::filesystem::path staging(const std::string& id) const { return root.path() / "work/drops" / id; }

    TempDir root_b;
    TempDir config;
    TempDir downloads;
    TempDir files;
    std::unique_ptr<DevDevices> devices;
    std::unique_ptr<InProcessApp> b;
    std::string a_id, b_id;
};

TEST_F(TwoDevices, AFolderAndTwoFilesLandOnTheOtherAsTheyWereSent) {
    const auto folder = files.path() / "Photos";
    std::filesystem::create_directories(folder / "2024");
    write_file(folder / "2024" / "p.jpg", "jpeg bytes");
    std::filesystem::create_directories(folder / "Empty");
    write_file(files.path() / "a.txt", "alpha");
    write_file(files.path() / "b.bin", std::string(700'000, 'b'));
    const auto id = answered_id(send({folder.string(), (files / "a.txt").string(), (files / "b.bin").string()}));
    ASSERT_FALSE(id.empty());
    const auto end = final_progress(id);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "done") << end->dump();
    EXPECT_EQ((*end)["target"], b_id);
    EXPECT_EQ((*end)["names"], json::array({"Photos", "a.txt", "b.bin"}));
    EXPECT_FALSE(std::filesystem::exists(staging(id)));

    Cancellation never;
    ASSERT_TRUE(pack_folder_zip(folder, "Photos", files / "ref.zip", never));
    ASSERT_TRUE(pump([&] { return emitted(*b, "drop-received").size() == 3; }));
    EXPECT_EQ(read_text(downloads / "Photos.zip"), read_text(files / "ref.zip"));
    EXPECT_EQ(read_text(downloads / "a.txt"), "alpha");
    EXPECT_EQ(read_text(downloads / "b.bin"), std::string(700'000, 'b'));
    EXPECT_EQ(listing(downloads.path()), (std::vector<std::string>{"Photos.zip", "a.txt", "b.bin"}));
    EXPECT_EQ(emitted(*b, "drop-incoming").back()["state"], "done");
}

TEST_F(TwoDevices, ACancelMidUploadLeavesNoPartFileOnTheOtherAndNoStaging) {
    std::filesystem::create_directories(files / "Small");
    write_file(files / "Small" / "s.txt", "s");
    const auto big = files / "big.bin";
    write_file(big, "");
    std::filesystem::resize_file(big, std::uint64_t{1} << 30);
    const auto id = answered_id(send({(files / "Small").string(), big.string()}));
    ASSERT_FALSE(id.empty());
    // Bytes are on their way: A counted some and its staging folder holds
    // the packed folder.
    ASSERT_TRUE(progress(id, [](const json& p) {
        return p["state"] == "uploading" && p["sent"].get<std::uint64_t>() > (1u << 20);
    }));
    EXPECT_TRUE(std::filesystem::exists(staging(id)));
    EXPECT_EQ(program->invoke("pet", "cancel_drop", {{"id", id}}), "ok null");
    const auto end = final_progress(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["state"], "cancelled");
    EXPECT_FALSE(std::filesystem::exists(staging(id)));
    // B heard the cancel request and ended its session with its part files.
    ASSERT_TRUE(pump([&] {
        const auto incoming = emitted(*b, "drop-incoming");
        return std::ranges::any_of(incoming, [](const json& p) { return p["state"] == "cancelled"; });
    })) << json(emitted(*b, "drop-incoming")).dump();
    ASSERT_TRUE(pump([&] {
        return std::ranges::none_of(listing(downloads.path()), [](const std::string& n) { return n.starts_with("."); });
    }));
    EXPECT_EQ(std::ranges::count(listing(downloads.path()), "big.bin"), 0);
    // A cancelled send is over: it is not kept for a retry.
    EXPECT_EQ(program->invoke("pet", "retry_drop", {{"id", id}}), "error 这次发送已经不能重试了。");
}

TEST_F(TwoDevices, AFailedSendIsRetriedUnderANewId) {
    // The file is not there yet when the send reads it: that send fails.
    const auto later = (files / "later.txt").string();
    const auto first = answered_id(send({later}));
    ASSERT_FALSE(first.empty());
    const auto failed = final_progress(first);
    ASSERT_TRUE(failed);
    ASSERT_EQ((*failed)["state"], "failed") << failed->dump();

    write_file(later, "here now");
    const auto second = answered_id(program->invoke("pet", "retry_drop", {{"id", first}}));
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    const auto end = final_progress(second);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["state"], "done") << end->dump();
    ASSERT_TRUE(pump([&] { return emitted(*b, "drop-received").size() == 1; }));
    EXPECT_EQ(read_text(downloads / "later.txt"), "here now");
    // The retried send was taken out: a second retry of it is refused.
    EXPECT_EQ(program->invoke("pet", "retry_drop", {{"id", first}}), "error 这次发送已经不能重试了。");
}

TEST_F(TwoDevices, APathNeverHandedOverIsRefusedBeforeAnythingStarts) {
    write_file(files / "handed.txt", "h");
    write_file(files / "secret.txt", "s");
    app->drops().hand_over({(files / "handed.txt").string()});
    const auto answer = program->invoke(
        "pet", "send_drop", {{"files", {(files / "handed.txt").string(), (files / "secret.txt").string()}}, {"target", b_id}});
    EXPECT_EQ(answer, "error 这个文件不是拖进来或选中的。");
    // Refused in the command itself: no send was registered or announced.
    EXPECT_TRUE(emitted(*program, "drop-progress").empty());
    const auto guard = app->drops().lock();
    EXPECT_TRUE(guard->transfers.empty());
}

}  // namespace
}  // namespace tulv::drops
