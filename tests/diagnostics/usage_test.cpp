#include "diagnostics/usage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "support/test_helpers.h"

namespace tulv::diagnostics::usage {
namespace {

using namespace std::chrono_literals;
using tulv::testing::TempDir;
using tulv::testing::write_file;

// A stat line as the kernel writes it: utime and stime are fields 14 and 15,
// rss field 24.
std::string stat_line(int pid, std::string_view name, int ppid, std::uint64_t utime, std::uint64_t stime,
                      std::int64_t rss) {
    return fmt::format("{} ({}) S {} {} {} 0 -1 4194560 100 0 0 0 {} {} 0 0 20 0 4 0 12345 987654321 {} "
                       "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n",
                       pid, name, ppid, pid, pid, utime, stime, rss);
}

TEST(ProcStat, TheFieldsAfterTheLastParenthesis) {
    struct Case {
        std::string name;
        std::string line;
        std::optional<ProcStat> want;
    };
    const Case cases[] = {
        {"plain", stat_line(42, "tulv", 1, 100, 50, 2048), ProcStat{42, 1, 150, 2048}},
        {"a name with blanks and parentheses", stat_line(43, "Web (Content) 2", 42, 7, 3, 10),
         ProcStat{43, 42, 10, 10}},
        {"negative rss reads 0", stat_line(44, "x", 1, 0, 0, -5), ProcStat{44, 1, 0, 0}},
        {"cut short", "45 (x) S 1 45 45 0", std::nullopt},
        {"no name", "45 S 1 45 45", std::nullopt},
        {"a pid that is no number", stat_line(46, "x", 1, 0, 0, 0).replace(0, 2, "4a"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_stat(c.line);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->pid, c.want->pid);
        EXPECT_EQ(got->ppid, c.want->ppid);
        EXPECT_EQ(got->cpu_ticks, c.want->cpu_ticks);
        EXPECT_EQ(got->rss_pages, c.want->rss_pages);
    }
}

// A tree of six processes under 100 (two levels of descendants, as the web
// process's own helpers are), beside strangers that do not count.
struct FakeProc {
    FakeProc() {
        add(1, "init", 0, 5000, 0);
        add(99, "shell", 1, 9000, 0);
        add(100, "tulv", 99, 1000, 25600);
        add(101, "WebKitWebProcess", 100, 400, 51200);
        add(102, "WebKitNetworkProcess", 100, 100, 12800);
        add(103, "helper", 101, 10, 256);
        add(104, "agent", 100, 0, 1024);
        add(105, "sh", 104, 0, 128);
        add(200, "stranger", 1, 700, 99999);
        write_file(dir / "self", "not a process folder");
        std::filesystem::create_directories(dir / "300");  // gone before its stat was read
    }
    void add(int pid, std::string_view name, int ppid, std::uint64_t ticks, std::int64_t rss) {
        write_file(dir / std::to_string(pid) / "stat", stat_line(pid, name, ppid, ticks, 0, rss));
    }
    TempDir dir;
};

TEST(ProcessTree, TheRootAndAllItsDescendants) {
    FakeProc proc;
    const auto all = read_processes(proc.dir.path());
    EXPECT_EQ(all.size(), 9u);
    std::vector<int> pids;
    for (const auto& p : process_tree(all, 100)) pids.push_back(p.pid);
    std::ranges::sort(pids);
    EXPECT_EQ(pids, (std::vector<int>{100, 101, 102, 103, 104, 105}));
    EXPECT_TRUE(process_tree(all, 7).empty());
}

TEST(Usage, SumsTheTreeBetweenTwoReadings) {
    FakeProc proc;
    // 100 ticks a second, 4 KiB pages.
    Meter meter(proc.dir.path(), 100, 100, 4096);
    const auto start = perf::Clock::time_point{} + 1h;
    const auto first = meter.sample(start);
    // (25600 + 51200 + 12800 + 256 + 1024 + 128) pages of 4 KiB = 355.5 MiB.
    EXPECT_EQ(first.rss_mb, 355u);
    EXPECT_EQ(first.cpu_pct, 0.0);

    // 30 s later: the program used 300 ticks, the web process 600, a new
    // child 90 ticks since it started; the helper 103 ended; the stranger's
    // time is not ours.
    proc.add(100, "tulv", 99, 1300, 25600);
    proc.add(101, "WebKitWebProcess", 100, 1000, 51200);
    proc.add(106, "new", 101, 90, 0);
    std::filesystem::remove_all(proc.dir / "103");
    proc.add(200, "stranger", 1, 99999, 99999);
    const auto second = meter.sample(start + 30s);
    EXPECT_DOUBLE_EQ(second.cpu_pct, (300.0 + 600 + 90) / 100 / 30 * 100);
    EXPECT_EQ(second.rss_mb, (25600u + 51200 + 12800 + 1024 + 128) * 4096 >> 20);
}

TEST(Usage, ACounterThatWentBackCountsAsANewProcess) {
    const std::vector<ProcStat> tree = {{100, 1, 50, 0}};
    const auto reading = usage_since(tree, Ticks{{100, 400}}, 10s, 100, 4096);
    EXPECT_DOUBLE_EQ(reading.usage.cpu_pct, 5.0);
    EXPECT_EQ(reading.ticks.at(100), 50u);
    // No time between readings: no processor figure.
    EXPECT_EQ(usage_since(tree, {}, 0s, 100, 4096).usage.cpu_pct, 0.0);
}

}  // namespace
}  // namespace tulv::diagnostics::usage
