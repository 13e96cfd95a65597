#include "base/ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "support/test_helpers.h"

namespace tulv {
namespace {

TEST(Ids, NewIdsHaveTheirFormsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string hex = new_uuid_v7_hex();
        EXPECT_TRUE(is_uuid_v7_hex(hex)) << hex;
        const std::string request = new_request_id();
        ASSERT_EQ(request.size(), 36u);
        EXPECT_EQ(request[8], '-');
        EXPECT_EQ(request[14], '7');
        std::string stripped = request;
        std::erase(stripped, '-');
        EXPECT_TRUE(is_uuid_v7_hex(stripped)) << request;
        EXPECT_TRUE(seen.insert(hex).second);
    }
}

TEST(Ids, LaterIdsSortAfterEarlierOnes) {
    const std::string first = new_uuid_v7_hex();
    // The first 12 digits are the millisecond clock: a later id never sorts before.
    EXPECT_LE(first.substr(0, 12), new_uuid_v7_hex().substr(0, 12));
}

// The millisecond and the counter read back from an id's text.
IdStamp stamp_of(std::string id) {
    std::erase(id, '-');
    const auto hex = [&](std::size_t at, std::size_t n) { return std::stoull(id.substr(at, n), nullptr, 16); };
    return {hex(0, 12), hex(13, 3) << 30 | (hex(16, 1) & 3) << 28 | hex(17, 7)};
}

// A maker whose clock stays where the test puts it.
struct FrozenIdClock {
    explicit FrozenIdClock(std::uint64_t ms) : now(std::make_shared<std::atomic<std::uint64_t>>(ms)) {}
    std::shared_ptr<std::atomic<std::uint64_t>> now;
    IdMaker ids{[now = now] { return now->load(); }};
};

std::uint64_t system_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

TEST(Ids, TheCounterRisesWithinAMillisecondAndStartsAfreshAfterIt) {
    constexpr std::uint64_t kSeedMax = (std::uint64_t{1} << 41) - 1;
    struct Case {
        std::string name;
        std::optional<IdStamp> last;
        std::uint64_t now;
        std::uint64_t seed;
        IdStamp want;
    };
    const Case cases[] = {
        {"first id", std::nullopt, 1000, 5, {1000, 5}},
        {"seed cut below 2^41", std::nullopt, 1000, ~std::uint64_t{0}, {1000, kSeedMax}},
        {"same millisecond", IdStamp{1000, 9}, 1000, 5, {1000, 10}},
        {"next millisecond", IdStamp{1000, 9}, 1001, 5, {1001, 5}},
        {"next millisecond, seed cut", IdStamp{1000, 9}, 1001, kSeedMax + 2, {1001, 1}},
        {"clock stepped back", IdStamp{1000, 9}, 990, 5, {1000, 10}},
        {"clock stepped back to zero", IdStamp{1000, 9}, 0, 5, {1000, 10}},
        {"counter reaches 42 bits", IdStamp{1000, kIdCounterMax - 1}, 1000, 5, {1000, kIdCounterMax}},
        {"counter would pass 42 bits", IdStamp{1000, kIdCounterMax}, 1000, 5, {1001, 5}},
        {"counter full, clock stepped back", IdStamp{1000, kIdCounterMax}, 900, 5, {1001, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = next_id_stamp(c.last, c.now, c.seed);
        EXPECT_EQ(got.ms, c.want.ms);
        EXPECT_EQ(got.counter, c.want.counter);
    }
}

TEST(Ids, IdsMadeInOneMillisecondOnSeveralThreadsSortInTheOrderMade) {
    FrozenIdClock clock(system_ms());
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::vector<std::string>> made(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&made, &clock, t] {
                for (int i = 0; i < kEach; ++i)
                    made[static_cast<std::size_t>(t)].push_back(i % 2 ? clock.ids.request_id() : clock.ids.uuid_v7_hex());
            });
    }
    std::vector<IdStamp> all;
    for (const auto& ids : made) {
        // Each thread sees its own ids in the order it made them.
        for (std::size_t i = 1; i < ids.size(); ++i) {
            auto a = ids[i - 1], b = ids[i];
            std::erase(a, '-');
            std::erase(b, '-');
            ASSERT_LT(a, b);
        }
        for (const auto& id : ids) all.push_back(stamp_of(id));
    }
    // One millisecond and one unbroken run of counters: the n-th id made
    // carries the n-th value, so sorting the ids gives the order they were
    // made in, whichever thread made them.
    std::ranges::sort(all, {}, &IdStamp::counter);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i].ms, all[0].ms);
        ASSERT_EQ(all[i].counter, all[0].counter + i);
    }
}

TEST(Ids, AClockThatStepsBackKeepsTheOrder) {
    FrozenIdClock clock(system_ms() + 50);
    const std::string first = clock.ids.request_id();
    clock.now->store(clock.now->load() - 40);
    const std::string second = clock.ids.request_id();
    clock.now->store(clock.now->load() + 41);
    const std::string third = clock.ids.request_id();
    EXPECT_LT(first, second);
    EXPECT_EQ(stamp_of(second).ms, stamp_of(first).ms);
    EXPECT_EQ(stamp_of(second).counter, stamp_of(first).counter + 1);
    // The clock is past the kept millisecond again: a new one begins.
    EXPECT_LT(second, third);
    EXPECT_EQ(stamp_of(third).ms, stamp_of(first).ms + 1);
}

TEST(Ids, ServiceIdCheck) {
    struct Case { std::string_view id; bool ok; };
    const Case cases[] = {
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3d9e4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3dae4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3dbe4f5a6b7c8d9e0f", true},
        {"0190F5E2A1B27C3D8E4F5A6B7C8D9E0F", false},     // upper case
        {"0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f", false}, // hyphenated
        {"0190f5e2a1b24c3d8e4f5a6b7c8d9e0f", false},     // version 4
        {"0190f5e2a1b27c3d7e4f5a6b7c8d9e0f", false},     // variant digit 7
        {"0190f5e2a1b27c3dce4f5a6b7c8d9e0f", false},     // variant digit c
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0", false},      // 31 digits
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f0", false},    // 33 digits
        {"../../etc/passwd/7c3d8e4f5a6b7c8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_v7_hex(c.id), c.ok) << c.id;
}

TEST(Ids, DisplayNameCheck) {
    const std::string forty(40 * 3, 'x');
    std::string forty_chinese, forty_one_chinese;
    for (int i = 0; i < 40; ++i) forty_chinese += "字";
    forty_one_chinese = forty_chinese + "字";
    struct Case { std::string name; bool ok; };
    const Case cases[] = {
        {"小雪", true},
        {"Anna Lee", true},
        {forty_chinese, true},
        {forty_one_chinese, false},
        {"\xF0\x9F\x98\x80", true},  // one emoji is one character
        {"", false},
        {" Anna", false},
        {"Anna\t", false},
        {"\xC2\xA0" "Anna", false},        // no-break space
        {"Anna\xE3\x80\x80", false},       // ideographic space
        {"   ", false},
        {"An\nna", false},
        {"An\tna", false},
        {"An\x7Fna", false},
        {"An\xC2\x85na", false},           // U+0085 is a control character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::show(check_display_name(c.name)),
                  c.ok ? "ok" : "error: 名字要 1–40 个字，首尾不留空白。");
    }
}

}  // namespace
}  // namespace tulv
