#include "base/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "support/test_helpers.h"

namespace tulv {
namespace {

using tulv::testing::read_file;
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
    EXPECT_EQ(atomic_temp_name("/a/settings.json", 0), ".settings.json." + pid + ".0.tmp");
    EXPECT_EQ(atomic_temp_name("/a/data", 12), ".data." + pid + ".12.tmp");
    EXPECT_EQ(atomic_temp_name("/a/\xFF\xFE", 0), ".file." + pid + ".0.tmp");
}

TEST(AtomicWrite, CreatesFoldersReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    const auto target = dir.path() / "work" / "cache" / "state.json";
    ASSERT_EQ(show(atomic_write_file(target, "first")), "ok");
    ASSERT_EQ(show(atomic_write_file(target, "")), "ok");
    EXPECT_EQ(read_file(target), "");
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
    EXPECT_EQ(read_file(dir / "a" / "b.json"), "{}");
}

}  // namespace
}  // namespace tulv
