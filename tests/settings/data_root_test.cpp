#include "settings/data_root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "base/identity.h"
#include "support/test_helpers.h"

namespace tulv::settings {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::source_tree;
using testing::TempDir;
using testing::write_file;

std::string shipped_routes() {
    // The shipped file is the repository's own.
    const std::string content = read_text(source_tree() / kRouteFile);
    if (content.empty()) ADD_FAILURE() << "the shipped route table cannot be read";
    return content;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A program folder with the shipped route file and a player's home, both
// under one temporary folder.
class DataRootTest : public ::testing::Test {
public:
    DataRootTest() {
        write_file(program() / kRouteFile, shipped_routes());
        fs::create_directories(m_dir / "home");
    }
    fs::path program() const { return m_dir / "program"; }
    fs::path home() const { return m_dir / "home"; }
    fs::path root() const { return home() / ".local" / "share" / identity::kAppIdentifier; }
    DataRootSources sources() const { return {std::nullopt, home().string(), program() / "tulv"}; }

    TempDir m_dir;
};

TEST_F(DataRootTest, FirstRunMakesAPrivateRootAndCopiesTheRouteFile) {
    const auto resolved = resolve_data_root(sources());
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(*resolved, root());
    EXPECT_EQ(read_text(root() / kRouteFile), shipped_routes());
    EXPECT_EQ(mode_of(root()), 0700u);
    EXPECT_EQ(mode_of(root() / "config"), 0700u);
    EXPECT_EQ(mode_of(root() / kRouteFile), 0600u);
    // Nothing else is made: the log and the settings come later.
    EXPECT_FALSE(fs::exists(root() / "work"));
}

TEST_F(DataRootTest, HandEditedCopyIsReplacedAndTheFolderKept) {
    write_file(root() / kRouteFile, R"({"routes": []})");
    write_file(root() / "config" / "gateway.local.json", "{}");
    ::chmod(root().c_str(), 0755);

    ASSERT_TRUE(resolve_data_root(sources()));
    EXPECT_EQ(read_text(root() / kRouteFile), shipped_routes());
    EXPECT_EQ(read_text(root() / "config" / "gateway.local.json"), "{}");
    EXPECT_EQ(mode_of(root()), 0700u);
}

TEST_F(DataRootTest, ChoosesTheBaseFolderLikeTheXdgConvention) {
    const std::string xdg = (m_dir / "xdg").string();
    struct Case {
        const char* name;
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string want;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME wins", xdg, home().string(), "ok: " + (fs::path(xdg) / identity::kAppIdentifier).string()},
        {"XDG_DATA_HOME alone", xdg, std::nullopt, "ok: " + (fs::path(xdg) / identity::kAppIdentifier).string()},
        {"empty XDG_DATA_HOME is unset", "", home().string(), "ok: " + root().string()},
        {"relative XDG_DATA_HOME is ignored", "share", home().string(), "ok: " + root().string()},
        {"neither set", std::nullopt, std::nullopt, "error: 无法定位用户目录。"},
        {"empty HOME", std::nullopt, "", "error: 无法定位用户目录。"},
        {"relative HOME", std::nullopt, "home", "error: 无法定位用户目录。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = resolve_data_root({c.xdg_data_home, c.home, program() / "tulv"});
        EXPECT_EQ(resolved ? "ok: " + resolved->string() : "error: " + resolved.error(), c.want);
    }
}

TEST_F(DataRootTest, StopsWithTheSentenceOfTheFailingStep) {
    struct Case {
        const char* name;
        std::function<DataRootSources(DataRootTest&)> arrange;
        std::string want;
    };
    const Case cases[] = {
        {"executable unknown",
         [](DataRootTest& t) { return DataRootSources{std::nullopt, t.home().string(), std::nullopt}; },
         "无法定位程序目录。"},
        {"executable without a folder",
         [](DataRootTest& t) { return DataRootSources{std::nullopt, t.home().string(), fs::path("tulv")}; },
         "无法定位程序目录。"},
        {"data root blocked by a file",
         [](DataRootTest& t) {
             write_file(t.root(), "not a folder");
             return t.sources();
         },
         "无法创建玩家目录。"},
        {"config blocked by a file",
         [](DataRootTest& t) {
             write_file(t.root() / "config", "not a folder");
             return t.sources();
         },
         "无法创建玩家目录。"},
        {"shipped file missing",
         [](DataRootTest& t) {
             fs::remove(t.program() / kRouteFile);
             return t.sources();
         },
         "无法读取随包的服务配置。"},
        {"shipped file is a folder",
         [](DataRootTest& t) {
             fs::remove(t.program() / kRouteFile);
             fs::create_directories(t.program() / kRouteFile);
             return t.sources();
         },
         "无法读取随包的服务配置。"},
        {"player's copy cannot be replaced",
         [](DataRootTest& t) {
             fs::create_directories(t.root() / kRouteFile / "inside");
             return t.sources();
         },
         "无法读取随包的服务配置。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        fs::create_directories(home());
        fs::remove_all(program() / kRouteFile);
        write_file(program() / kRouteFile, shipped_routes());
        const auto resolved = resolve_data_root(c.arrange(*this));
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), c.want);
    }
}

TEST_F(DataRootTest, MissingShippedFileLeavesTheMadeFolderAndNoLog) {
    fs::remove(program() / kRouteFile);
    ASSERT_FALSE(resolve_data_root(sources()));
    EXPECT_TRUE(fs::is_directory(root() / "config"));
    EXPECT_FALSE(fs::exists(root() / "work"));
}

// The process-wide form stops the process. This test program's own folder
// has no shipped route file, so the first call must end it with status 101.
TEST(DataDir, StopsTheProcessWhenTheShippedFileIsMissing) {
    const auto exe = process_sources().executable;
    ASSERT_TRUE(exe);
    if (fs::exists(exe->parent_path() / kRouteFile)) GTEST_SKIP() << "a route file lies beside the test program";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    EXPECT_EXIT(data_dir(), ::testing::ExitedWithCode(kDataDirExitStatus), "^无法读取随包的服务配置。\n$");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(fs::exists(dir.path() / identity::kAppIdentifier / "work"));
}

}  // namespace
}  // namespace tulv::settings
