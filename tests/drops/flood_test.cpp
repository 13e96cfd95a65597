// Many loopback clients that stall at every stage of a connection: the
// server never holds more than its 64 permits, closes each stalled one at its
// deadline, gives every permit and descriptor back, and then serves a real
// drop.
#include <gtest/gtest.h>

#include <filesystem>

#include "drops/drop_server.h"
#include "support/drop_fixture.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using testing::DropFixture;

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(DropFlood, TwoHundredStalledClientsNeverPassTheCapAndADropFollows) {
    // Deadlines long enough that the 200 arrive while the first still hold
    // their permits, short enough that the test stays quick.
    auto options = DropFixture::short_deadlines();
    options.handshake_limit = std::chrono::seconds(3);
    options.head_limit = std::chrono::seconds(3);
    DropFixture f(options);
    f.short_body_deadlines();
    const std::string secret(DropFixture::kSecret);
    ASSERT_EQ(f.peer({"get", "/tulv/v1/info"})[0]["status"], 200);
    ASSERT_TRUE(f.wait_for([&] { return f.counts().open == 0; }));
    const auto descriptors = open_descriptors();

    const auto flooded = f.peer({"flood", secret, "200"});
    // The peer comes back once the server has closed every connection.
    ASSERT_EQ(flooded.size(), 1u);
    EXPECT_TRUE(flooded[0].contains("held"));
    EXPECT_EQ(f.counts().peak, 64) << "the cap is reached and never passed";
    EXPECT_GE(f.counts().refused, 1u);

    const auto file = f.scratch("after.txt", "after the flood");
    const auto dropped = f.peer({"drop", secret, "desk", file.string()});
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0]["status"], 200);
    EXPECT_EQ(dropped[1]["status"], 200);
    EXPECT_EQ(testing::read_text(f.downloads() / "after.txt"), "after the flood");

    // No more descriptors than before the flood: a connection's count ends
    // a moment before its socket is closed, so the count before may still
    // hold the first request's socket (one fewer after, seen under
    // ThreadSanitizer on two cores); a leak of the flood's connections
    // would leave dozens.
    EXPECT_TRUE(f.wait_for([&] { return f.counts().open == 0 && open_descriptors() <= descriptors; }))
        << f.counts().open << " connections, " << open_descriptors() << " descriptors (" << descriptors << " before)";
    EXPECT_EQ(f.downloads_listing(), (std::vector<std::string>{"after.txt"}));
}

}  // namespace
}  // namespace tulv::drops
