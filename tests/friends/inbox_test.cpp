// What becomes of a friend delivery's inbox copy: landed into Downloads in
// byte order under free names (dot names, links and folders stay behind),
// once only when two landings race, discarded or landed as the service's
// notice says, and swept by the inbox sync unless fresh, listed or open.
// A landing onto another file system that a full disk or a kill cuts short
// loses no file: the rest waits in the inbox and the next start lands it.
#include "friends/inbox.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "drops/landing.h"
#include "drops/receipt.h"
#include "support/drop_fixture.h"
#include "support/drop_neighbours.h"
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
    {
        const auto guard = f.drops.lock();
        drops::IncomingSession session;
        session.delivery = drops::DeliveryStaging{"open", "token", f.inbox() / "open", f.inbox() / "open.staging-s2"};
        guard->sessions.emplace("s2", std::move(session));
    }
    // The service cannot be reached: nothing goes.
    f.set_friend_files(std::nullopt);
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.inbox_listing().size(), 6u);

    f.set_friend_files(json{{"incoming", json::array({{{"id", "listed"}}, {{"id", 5}}, "gone"})}});
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.inbox_listing(), (std::vector<std::string>{"gone.staging-s1", "listed", "open"}));
}

// A landing cut short is landed, however old, whether the service can be
// reached or not; a file of that name is no landing and is swept as stale.
TEST(FriendInbox, TheSyncLandsWhatALandingLeft) {
    DropFixture f;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    stage(f, "d4.landing", {{"left.txt", "left"}, {".x.part", "half"}});
    fs::last_write_time(f.inbox() / "d4.landing", old);
    testing::write_file(f.inbox() / "d5.landing", "not a folder");
    fs::last_write_time(f.inbox() / "d5.landing", old);
    f.set_friend_files(std::nullopt);
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.downloads_listing(), std::vector<std::string>{"left.txt"});
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{"d5.landing"});
    const auto received = f.events("drop-received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["id"], "d4-0");
    EXPECT_EQ(received[0]["from"], "");

    f.set_friend_files(json{{"incoming", json::array()}});
    f.run(inbox_sync(f.host));
    EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
    EXPECT_TRUE(f.warnings().empty());
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generate(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(generate());
    return bytes;
}

// Downloads on a file system of its own, so that landing copies: a tmpfs of
// `size` where this process may mount one (as root), else (or without a
// size) a plain folder.
class SmallVolume {
public:
    explicit SmallVolume(const std::string& size) {
        m_mounted = !size.empty() &&
                    ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    }
    ~SmallVolume() {
        if (m_mounted) ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    const fs::path& path() const { return m_dir.path(); }
    bool mounted() const { return m_mounted; }
    bool grow(const std::string& size) {
        return ::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       ("size=" + size).c_str()) == 0;
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path())) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

private:
    testing::TempDir m_dir;
    bool m_mounted = false;
};

// A disk that is full once `room` bytes went through the part files.
struct FullAfter final : testing::PlainLandingProbe {
    explicit FullAfter(std::size_t bytes) : room(bytes) {}
    long write(int fd, const char* bytes, std::size_t size) const override {
        if (size > room) {
            errno = ENOSPC;
            return -1;
        }
        room -= size;
        return ::write(fd, bytes, size);
    }
    bool copy_always() const override { return true; }
    mutable std::size_t room;
};

// Copies even where a rename would do, when told to.
struct CopyingProbe final : testing::PlainLandingProbe {
    explicit CopyingProbe(bool always) : always(always) {}
    bool copy_always() const override { return always; }
    bool always;
};

TEST(FriendInbox, AFullDownloadsLeavesTheRestInTheInboxForTheNextStart) {
    const auto fa = random_bytes(300 * 1024, 1);
    const auto fb = random_bytes(900 * 1024, 2);
    const std::string full = std::string(kNotLanded) + std::string(drops::kDiskFull);
    for (const bool real_volume : {true, false}) {
        SCOPED_TRACE(real_volume ? "a tmpfs of 1 MiB" : "a disk full after 1 MiB");
        DropFixture f;
        SmallVolume downloads(real_volume ? "1m" : "");
        if (real_volume && !downloads.mounted()) {
            std::cout << "no tmpfs can be mounted here; the injected full disk stands in\n";
            continue;
        }
        FullAfter disk(1024 * 1024);
        if (!real_volume) f.neighbours->probe = &disk;
        f.neighbours->downloads_folder = downloads.path();
        stage(f, "d1", {{"fa.bin", fa}, {"fb.bin", fb}});

        f.run(land_friend_file(f.host, FriendFileNotice{"accepted", "d1", "Alice", true}));
        EXPECT_EQ(f.warnings(), std::vector<std::string>{"friend_file_land_failed " + full});
        EXPECT_EQ(downloads.listing(), std::vector<std::string>{"fa.bin"}) << "no part file, no half file";
        EXPECT_TRUE(testing::read_text(downloads.path() / "fa.bin") == fa);
        EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{"d1.landing"});
        EXPECT_TRUE(testing::read_text(f.inbox() / "d1.landing" / "fb.bin") == fb) << "kept whole until it lands";
        EXPECT_TRUE(f.events("drop-received").empty());

        // Accepting here answers the same sentence.
        EXPECT_EQ(show(f.run(land_staged_copy(f.host, "d1"))), "error: " + full);

        if (real_volume)
            ASSERT_TRUE(downloads.grow("4m"));
        else
            disk.room = std::size_t{1} << 30;
        f.run(inbox_sync(f.host));
        EXPECT_EQ(downloads.listing(), (std::vector<std::string>{"fa.bin", "fb.bin"}));
        EXPECT_TRUE(testing::read_text(downloads.path() / "fb.bin") == fb);
        EXPECT_EQ(f.inbox_listing(), std::vector<std::string>{});
        const auto received = f.events("drop-received");
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]["name"], "fb.bin");
    }
}

// Tells the parent through `report`, then waits to be killed, at the `nth`
// time the landing passes `moment`.
struct StopAt final : testing::PlainLandingProbe {
    StopAt(drops::LandingMoment moment, int nth, bool always, int report)
        : moment(moment), nth(nth), always(always), report(report) {}
    void at(drops::LandingMoment at) const override {
        if (at != moment || ++seen != nth) return;
        const char byte = 1;
        if (::write(report, &byte, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    bool copy_always() const override { return always; }
    drops::LandingMoment moment;
    int nth;
    bool always;
    int report;
    mutable int seen = 0;
};

// The side of the host a landing in a process of its own reaches.
struct LandingNeighbours final : testing::QuietDropNeighbours {
    LandingNeighbours(fs::path folder, const drops::LandingProbe& probe) : folder(std::move(folder)), probe(probe) {}
    Result<fs::path> downloads() override { return folder; }
    const drops::LandingProbe* landing_probe() const override { return &probe; }
    fs::path folder;
    const drops::LandingProbe& probe;
};

// Lands `id` in a child process that is killed by SIGKILL at the `nth` time
// the landing passes `moment`.
void land_until_killed(const fs::path& inbox, const fs::path& downloads, const std::string& id,
                       drops::LandingMoment moment, int nth, bool copy_always) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        const StopAt probe(moment, nth, copy_always, report[1]);
        Runtime runtime{1, 1};
        drops::Drops state;
        auto host = std::make_shared<drops::DropHost>(state, runtime.blocking_executor(), Spawn(),
                                                      std::make_shared<LandingNeighbours>(downloads, probe),
                                                      fs::path(), inbox);
        (void)testing::run_task(runtime.executor(), land_staged_copy(host, id));
        ::_exit(3);
    }
    ::close(report[1]);
    pollfd ready{report[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, 60'000);
    char byte = 0;
    const bool reported = polled == 1 && ::read(report[0], &byte, 1) == 1;
    ::close(report[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reported) << "the landing never reached the moment";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(FriendInbox, ALandingKilledMidwayLosesNothingAndIsFinishedLater) {
    const auto fa = random_bytes(700 * 1024, 3);
    const auto fb = random_bytes(900 * 1024, 4);
    struct Case {
        const char* what;
        drops::LandingMoment moment;
        int nth;
        bool next_start;
        std::vector<std::string> after_kill;
        std::vector<std::string> landed;
    };
    // A copy killed after its rename but before its staged file went lands
    // twice rather than not at all.
    const Case cases[] = {
        {"killed copying fb.bin, then a start", drops::LandingMoment::copying, 2, true, {"fa.bin"}, {"fa.bin", "fb.bin"}},
        {"killed copying fa.bin, then the notice again", drops::LandingMoment::copying, 1, false, {}, {"fa.bin", "fb.bin"}},
        {"killed once fa.bin is placed, then a start", drops::LandingMoment::placed, 1, true, {"fa.bin"},
         {"fa (1).bin", "fa.bin", "fb.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir data;
        const auto inbox = data.path() / "work" / "inbox";
        SmallVolume downloads("16m");
        fs::create_directories(inbox / "d1");
        testing::write_file(inbox / "d1" / "fa.bin", fa);
        testing::write_file(inbox / "d1" / "fb.bin", fb);
        // Forked before the fixture starts its threads.
        ASSERT_NO_FATAL_FAILURE(land_until_killed(inbox, downloads.path(), "d1", c.moment, c.nth, !downloads.mounted()));
        std::vector<std::string> visible;
        std::size_t parts = 0;
        for (const auto& name : downloads.listing()) {
            if (name.starts_with(".tulv-landing-"))
                ++parts;
            else
                visible.push_back(name);
        }
        EXPECT_EQ(visible, c.after_kill) << "no name holds part of a file";
        EXPECT_EQ(parts, c.moment == drops::LandingMoment::copying ? 1u : 0u);

        DropFixture f;
        f.host->inbox_root = inbox;
        f.neighbours->downloads_folder = downloads.path();
        const CopyingProbe copying(!downloads.mounted());
        f.neighbours->probe = &copying;
        if (c.next_start) {
            ASSERT_TRUE(drops::remove_own_part_files(downloads.path()));
            f.run(inbox_sync(f.host));
        } else {
            f.run(land_friend_file(f.host, FriendFileNotice{"accepted", "d1", "Alice", true}));
        }
        std::vector<std::string> landed;
        parts = 0;
        for (const auto& name : downloads.listing()) {
            if (name.starts_with(".tulv-landing-"))
                ++parts;
            else
                landed.push_back(name);
        }
        EXPECT_EQ(landed, c.landed);
        // The killed child's part file waits for the next start's clean-up.
        EXPECT_EQ(parts, !c.next_start && c.moment == drops::LandingMoment::copying ? 1u : 0u);
        for (const auto& name : c.landed)
            EXPECT_TRUE(testing::read_text(downloads.path() / name) == (name.starts_with("fa") ? fa : fb)) << name;
        EXPECT_FALSE(fs::exists(inbox / "d1.landing"));
        EXPECT_TRUE(f.warnings().empty());
    }
}

}  // namespace
}  // namespace tulv::friends
