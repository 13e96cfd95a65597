// One device sends to another over the real receiving side: the sender's
// pinned client and send against the drop server on 127.0.0.1 with its TLS,
// sessions, part files and landing. A folder and two files land as they
// were sent (the folder as the same archive the sender packed); a cancel in
// the middle of an upload leaves no part file on the receiver and no staging
// folder on the sender.
#include <gtest/gtest.h>

#include "drops/drop_send.h"
#include "drops/packing.h"
#include "support/drop_fixture.h"
#include "support/sender_host.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

constexpr auto kReceiverId = "0190a5b2c3d47abca123456789abcdef";

struct LanSendToServer : ::testing::Test {
    void SetUp() override {
        // The receiver's device list names the sender "desk".
        sender.self_id = "desk";
        sender.set_devices(nlohmann::json::array({SenderHost::device(kReceiverId, receiver.port(), receiver.fingerprint())}));
    }
    TempDir dir;
    DropFixture receiver;
    SenderHost sender{net::make_client};
};

TEST_F(LanSendToServer, AFolderAndTwoFilesLandAsTheyWereSent) {
    const auto folder = dir.path() / "Photos";
    std::filesystem::create_directories(folder / "2024");
    write_file(folder / "2024" / "p.jpg", "jpeg bytes");
    std::filesystem::create_directories(folder / "Empty");
    write_file(dir.path() / "a.txt", "alpha");
    write_file(dir.path() / "b.bin", std::string(700'000, 'b'));
    const auto id = start_drop_send(sender.host, {folder.string(), (dir.path() / "a.txt").string(),
                                                  (dir.path() / "b.bin").string()}, kReceiverId);
    ASSERT_TRUE(id) << id.error();
    const auto end = sender.final_progress(*id);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "done") << end->dump();

    CancelFlag never;
    ASSERT_TRUE(std::holds_alternative<PackDone>(pack_folder_zip(folder, "Photos", dir.path() / "ref.zip", never)));
    ASSERT_TRUE(receiver.wait_for([&] { return receiver.events("drop-received").size() == 3; }));
    EXPECT_EQ(read_text(receiver.downloads() / "Photos.zip"), read_text(dir.path() / "ref.zip"));
    EXPECT_EQ(read_text(receiver.downloads() / "a.txt"), "alpha");
    EXPECT_EQ(read_text(receiver.downloads() / "b.bin"), std::string(700'000, 'b'));
    EXPECT_EQ(receiver.downloads_listing(), (std::vector<std::string>{"Photos.zip", "a.txt", "b.bin"}));
    EXPECT_FALSE(std::filesystem::exists(sender.staging() / *id));
}

TEST_F(LanSendToServer, ACancelMidUploadLeavesNoPartFileAndNoStaging) {
    std::filesystem::create_directories(dir.path() / "Small");
    write_file(dir.path() / "Small" / "s.txt", "s");
    const auto big = dir.path() / "big.bin";
    write_file(big, "");
    std::filesystem::resize_file(big, std::uint64_t{1} << 30);
    const auto id = start_drop_send(sender.host, {(dir.path() / "Small").string(), big.string()}, kReceiverId);
    ASSERT_TRUE(id) << id.error();
    // Bytes are on their way: the sender counted some and the staging
    // folder holds the packed folder.
    ASSERT_TRUE(sender.wait_progress(*id, [](const nlohmann::json& p) {
        return p["state"] == "uploading" && p["sent"].get<std::uint64_t>() > (1u << 20);
    }));
    EXPECT_TRUE(std::filesystem::exists(sender.staging() / *id));
    cancel_transfer(sender.drops, *id);
    const auto end = sender.final_progress(*id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["state"], "cancelled");
    EXPECT_FALSE(std::filesystem::exists(sender.staging() / *id));
    // The receiver heard the cancel request and ended its session.
    ASSERT_TRUE(receiver.wait_for([&] { return receiver.events_with("drop-incoming", "state", "cancelled") == 1; }));
    ASSERT_TRUE(receiver.wait_for([&] {
        const auto listing = receiver.downloads_listing();
        return std::ranges::none_of(listing, [](const std::string& name) { return name.starts_with("."); });
    }));
    EXPECT_EQ(std::ranges::count(receiver.downloads_listing(), "big.bin"), 0);
}

}  // namespace
}  // namespace tulv::drops
