// What becomes of a friend delivery's inbox copy: landed into Downloads in
// byte order under free names (dot names, links and folders stay behind),
// once only when two landings race, discarded or landed as the service's
// notice says, and swept by the inbox sync unless fresh, listed or open.
#include "friends/inbox.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "drops/receipt.h"
#include "support/drop_fixture.h"
#include "support/test_helpers.h"

namespace tulv::friends {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::DropFixture;

std::string show(const Result<std::vector<drops::ReceivedFile>>& landed) {
    if (!landed) return "error: " + landed.error();
    std::string out;
    for (const auto& file : *landed)
        out += file.name + " -> " + file.path.filename().string() + " (" + std::to_string(file.size) + ") ";
    return out;
}

// A copy of `id` in the inbox with these files.
void stage(const DropFixture& f, const std::string& id, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(f.inbox() / id);
    for (const auto& [name, bytes] : files) testing::write_file(f.inbox() / id / name, bytes);
}

TEST(FriendInbox, ACopyLandsInByteOrderUnderFreeNames) {
    DropFixture f;
    testing::write_file(f.downloads() / "a.txt", "mine");
    const auto outside = f.scratch("secret.txt", "not theirs");
    stage(f, "d1", {{"b.txt", "bee"}, {"a.txt", "alpha"}, {".x.part", "half"}});
    fs::create_directories(f.inbox() / "d1" / "sub");
    fs::create_symlink(outside, f.inbox() / "d1" / "link.txt");

    const auto landed = f.run(land_staged_copy(f.host, "d1"));
    EXPECT_EQ(show(landed), "a.txt -> a (1).txt (5) b.txt -> b.txt (3) ");
    EXPECT_EQ(testing::read_text(f.downloads() / "a.txt"), "mine");
    EXPECT_EQ(testing::read_text(f.downloads() / "a (1).txt"), "alpha");
    EXPECT_EQ(f.downloads_listing(), (std::vector<std::string>{"a (1).txt", "a.txt", "b.txt"}));
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{}) << "the rest goes with the landing folder";
    EXPECT_EQ(testing::read_text(outside), "not theirs");

    // Nothing left to land: an empty answer, nothing logged.
    EXPECT_EQ(show(f.run(land_staged_copy(f.host, "d1"))), "");
    EXPECT_TRUE(f.warnings().empty());
}

TEST(FriendInbox, TwoLandingsAtOnceMoveTheFilesOnce) {
    DropFixture f;
    stage(f, "d2", {{"one.txt", "1"}, {"two.txt", "22"}});
    auto first = asio::co_spawn(f.runtime.executor(), land_staged_copy(f.host, "d2"), asio::use_future);
    auto second = asio::co_spawn(f.runtime.executor(), land_staged_copy(f.host, "d2"), asio::use_future);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a && b) << show(a) << show(b);
    EXPECT_EQ(a->size() + b->size(), 2u);
    EXPECT_TRUE(a->empty() || b->empty());
    EXPECT_EQ(f.downloads_listing(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST(FriendInbox, TheNoticeDecidesBetweenLandingAndDiscarding) {
    struct Case {
        const char* status;
        bool held_here;
        std::vector<std::string> inbox;
        std::vector<std::string> downloads;
        std::size_t received;
    };
    const Case cases[] = {
        {"accepted", true, {}, {"f.txt"}, 1},
        {"accepted", false, {"d1"}, {}, 0},
        {"declined", false, {}, {}, 0},
        {"expired", true, {}, {}, 0},
        {"cancelled", false, {}, {}, 0},
        {"ready", true, {"d1"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.held_here ? " held here" : ""));
        DropFixture f;
        stage(f, "d1", {{"f.txt", "file"}});
        f.run(land_friend_file(f.host, FriendFileNotice{c.status, "d1", "Alice", c.held_here}));
        EXPECT_EQ(f.inbox_listing(), c.inbox);
        EXPECT_EQ(f.downloads_listing(), c.downloads);
        const auto received = f.events("drop-received");
        ASSERT_EQ(received.size(), c.received);
        if (c.received) {
            EXPECT_EQ(received[0]["from"], "Alice");
            EXPECT_EQ(received[0]["id"], "d1-0");
        }
        EXPECT_TRUE(f.warnings().empty());
    }
    // Nothing to discard: nothing logged either.
    DropFixture f;
    f.run(land_friend_file(f.host, FriendFileNotice{"expired", "d7", "", false}));
    EXPECT_TRUE(f.warnings().empty());
}

TEST(FriendInbox, TheSyncSparesFreshListedAndOpenEntries) {
    DropFixture f;
    const auto now = fs::file_time_type::clock::now();
    const auto aged = [&](const std::string& name, std::chrono::seconds age) {
        fs::create_directories(f.inbox() / name);
        fs::last_write_time(f.inbox() / name, now - age);
    };
    // Nothing in the inbox: the service is not asked.
    f.set_friend_files(json{{"incoming", json::array()}});
    f.run(inbox_sync(f.host));
    EXPECT_TRUE(f.service_calls().empty());

    aged("listed", std::chrono::minutes(20));
    aged("gone", std::chrono::minutes(20));
    aged("gone.staging-s1", std::chrono::minutes(5));
    aged("exactly", std::chrono::seconds(600));
    aged("future", -std::chrono::minutes(5));
    aged("open", std::chrono::minutes(20));
    aged("gone.landing", std::chrono::minutes(20));
    {
        const auto guard = f.drops.lock();
        drops::IncomingSession session;
        session.delivery = drops::DeliveryStaging{"open", "token", f.inbox() / "open", f.inbox() / "open.staging-s2"};
        f.drops.fields(guard).sessions.emplace("s2", std::move(session));
    }
    // The service cannot be reached: nothing goes.
    f.set_friend_files(std::nullopt);
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.inbox_listing().size(), 7u);

    f.set_friend_files(json{{"incoming", json::array({{{"id", "listed"}}, {{"id", 5}}, "gone"})}});
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.inbox_listing(), (std::vector<std::string>{"gone.staging-s1", "listed", "open"}));
}

}  // namespace
}  // namespace tulv::friends
