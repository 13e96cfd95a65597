#include "base/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <boost/asio.hpp>

#include "support/test_helpers.h"

namespace tulv {
namespace {

using tulv::testing::read_text;
using tulv::testing::show;
using tulv::testing::TempDir;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtomicWrite, TemporaryNamesCarryTheWholeTargetName) {
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(atomic_temp_name("/a/settings.json", 0, 0xab), ".settings.json." + pid + ".0.000000ab.tmp");
    EXPECT_EQ(atomic_temp_name("/a/data", 12, 0xdeadbeef), ".data." + pid + ".12.deadbeef.tmp");
    EXPECT_EQ(atomic_temp_name("/a/\xFF\xFE", 0, 1), ".file." + pid + ".0.00000001.tmp");
}

// The start-up removes exactly what the atomic write names: a player's own
// file that merely ends in ".tmp" is never taken for one.
TEST(AtomicWrite, TellsItsTemporariesFromOtherFiles) {
    struct Case { std::string name; bool want; };
    const Case cases[] = {
        {atomic_temp_name("/a/settings.json", 7, 0xdeadbeef), true},
        {atomic_temp_name("/a/\xFF", 0, 1), true},
        {".a.b.c.1.2.0123abcd.tmp", true},
        {"settings.json.1.2.0123abcd.tmp", false},  // no leading dot
        {"..1.2.0123abcd.tmp", false},              // no target name
        {".x.1.2.0123abc.tmp", false},              // seven hex digits
        {".x.1.2.0123ABCD.tmp", false},             // upper case is never written
        {".x.1.z.0123abcd.tmp", false},
        {".x..2.0123abcd.tmp", false},
        {".x.1.2.0123abcd.tmp~", false},
        {".download.tmp", false},
        {".tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_atomic_temp_name(c.name), c.want) << c.name;
}

// Two writers of one target at the same moment, each in either form: both
// finish, the target holds one of the two contents whole, and no temporary
// is left behind.
TEST(AtomicWrite, SimultaneousWritersOfOneTargetNeverMix) {
    enum class Form { blocking, awaited };
    struct Case {
        std::string_view name;
        Form first;
        Form second;
    };
    const Case cases[] = {
        {"blocking and blocking", Form::blocking, Form::blocking},
        {"blocking and awaited", Form::blocking, Form::awaited},
        {"awaited and awaited", Form::awaited, Form::awaited},
    };
    // Large enough that the two writes overlap on the disk.
    const std::string contents[] = {std::string(1 << 20, 'a'), std::string((1 << 20) + 7, 'b')};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto target = dir / "state.json";
        // The pool may still be waking a context after that context's run() has returned, so
        // the contexts outlive the pool rather than each round.
        boost::asio::io_context contexts[2];
        boost::asio::thread_pool pool(2);
        for (int round = 0; round < 10; ++round) {
            Result<> outcomes[2] = {fail("not run"), fail("not run")};
            const auto write = [&](int i, Form form) {
                if (form == Form::blocking) {
                    outcomes[i] = atomic_write_file(target, contents[i]);
                    return;
                }
                auto& io = contexts[i];
                io.restart();
                auto run = [&]() -> Task<void> { outcomes[i] = co_await write_file_atomic(pool.get_executor(), target, contents[i]); };
                boost::asio::co_spawn(io, run(), [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
                io.run();
            };
            std::thread one(write, 0, c.first);
            std::thread two(write, 1, c.second);
            one.join();
            two.join();
            EXPECT_EQ(show(outcomes[0]), "ok");
            EXPECT_EQ(show(outcomes[1]), "ok");
            const auto written = read_text(target);
            EXPECT_TRUE(written == contents[0] || written == contents[1]) << written.size() << " bytes";
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
        }
        pool.join();
    }
}

TEST(AtomicWrite, ANewFileTakesTheModeItIsGiven) {
    TempDir dir;
    for (const unsigned mode : {0600u, 0644u, 0640u}) {
        SCOPED_TRACE(mode);
        const auto target = dir / "shared.list";
        ASSERT_EQ(show(atomic_write_file(target, "x", mode)), "ok");
        struct stat st{};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
}

TEST(AtomicWrite, CreatesFoldersReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    const auto target = dir.path() / "work" / "cache" / "state.json";
    ASSERT_EQ(show(atomic_write_file(target, "first")), "ok");
    ASSERT_EQ(show(atomic_write_file(target, "")), "ok");
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    // Parent is a plain file: nothing can be created.
    tulv::testing::write_file(dir / "plain", "x");
    EXPECT_NE(show(atomic_write_file(dir / "plain" / "f.json", "x")), "ok");
    // The target is a non-empty folder: the rename fails, the temporary goes.
    std::filesystem::create_directories(dir / "busy" / "inside");
    EXPECT_NE(show(atomic_write_file(dir / "busy", "x")), "ok");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "busy"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"busy", "plain"}));
}

TEST(AtomicWrite, AwaitedFormWritesOnTheBlockingPool) {
    TempDir dir;
    boost::asio::io_context io;
    boost::asio::thread_pool pool(2);
    Result<> outcome = fail("not run");
    auto run = [&]() -> Task<void> {
        outcome = co_await write_file_atomic(pool.get_executor(), dir / "a" / "b.json", "{}");
    };
    boost::asio::co_spawn(io, run(), [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
    io.run();
    pool.join();
    EXPECT_EQ(show(outcome), "ok");
    EXPECT_EQ(read_text(dir / "a" / "b.json"), "{}");
}

}  // namespace
}  // namespace tulv
