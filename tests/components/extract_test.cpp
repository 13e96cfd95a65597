#include "components/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/read_file.h"
#include "components/install.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using testing::show;

std::string shown(const Result<fs::path>& path) { return path ? "ok: " + path->generic_string() : "error: " + path.error(); }

TEST(ArchivePath, KeepsOrdinaryComponentsAndRefusesTheRest) {
    struct Case {
        std::string name;
        std::string want;
    };
    const Case cases[] = {
        {"bin/tool", "ok: bin/tool"},
        {"./bin/./tool", "ok: bin/tool"},
        {"bin\\tool", "ok: bin/tool"},
        {"bin//tool", "ok: bin/tool"},
        {"../x", "error: 压缩包路径非法：../x"},
        {"a/../b", "error: 压缩包路径非法：a/../b"},
        {"/x", "error: 压缩包路径非法：/x"},
        {"\\x", "error: 压缩包路径非法：\\x"},
        {"C:/x", "error: 压缩包路径非法：C:/x"},
        {"c:x", "error: 压缩包路径非法：c:x"},
        {"\\\\server\\share\\x", "error: 压缩包路径非法：\\\\server\\share\\x"},
        {std::string("a\0b", 3), "error: " + std::string(kArchivePathIllegal) + std::string("a\0b", 3)},
        {".", "error: 压缩包路径为空。"},
        {"./", "error: 压缩包路径为空。"},
        {"", "error: 压缩包路径为空。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(check_archive_path(c.name)), c.want);
    }
}

class Extraction : public ::testing::Test {
protected:
    // Zips and extracts; the staging folder is `staging()`.
    Result<> extract(const std::vector<testing::DevArchiveFile>& files, testing::DevArchiveOptions options = {},
                     ExtractLimits limits = {}) {
        auto archive = TRY(testing::make_dev_archive(m_dir / "work", files, options));
        testing::write_file(m_dir / "voice.zip.pending", archive.bytes);
        return extract_component(m_dir / "voice.zip.pending", staging(), ComponentKind::voice, {"1.4.2", "ab12"},
                                 limits);
    }
    fs::path staging() const { return m_dir / "root" / "voice.staging.0"; }
    const fs::path& dir() const { return m_dir.path(); }

private:
    testing::TempDir m_dir;
};

const testing::DevArchiveFile kRuntime{"runtime.json", "{}"};

// Hostile names are made by rewriting a tree's names in the archive's
// headers, at the same length.
TEST_F(Extraction, HostileNamesEndTheJobWithNothingOutsideTheFolder) {
    struct Case {
        std::string stored;   // the name in the tree
        std::string hostile;  // what the archive then says
        std::string want;
    };
    const Case cases[] = {
        {"QQ/x", "../x", "error: 压缩包路径非法：../x"},
        {"Qx", "/x", "error: 压缩包路径非法：/x"},
        {"Qx", "\\x", "error: 压缩包路径非法：\\x"},
        {"QQ/x", "C:/x", "error: 压缩包路径非法：C:/x"},
        {"Q", ".", "error: 压缩包路径为空。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostile);
        std::error_code ec;
        fs::remove_all(dir() / "root", ec);
        const auto outcome = extract({{c.stored, "evil"}, kRuntime}, testing::renamed(c.stored, c.hostile));
        EXPECT_EQ(show(outcome), c.want);
        EXPECT_FALSE(fs::exists(dir() / "root" / "x"));
        EXPECT_FALSE(fs::exists(dir() / "x"));
        EXPECT_FALSE(fs::exists(staging() / "installed.json"));
    }
}

TEST_F(Extraction, WritesEntriesAtTheirPathsWithPlainModesAndTheRecord) {
    const auto outcome = extract({kRuntime,
                                  {"QQbinQQQtool", "#!/bin/sh\n", 04755},
                                  {"bin/data", "data", 0600},
                                  {"link", "/etc/passwd", 0644, true}},
                                 testing::renamed("QQbinQQQtool", "./bin/./tool"));
    ASSERT_EQ(show(outcome), "ok");
    struct stat st {};
    ASSERT_EQ(::stat((staging() / "bin/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((staging() / "bin/data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // A link entry is a plain file holding the link's text.
    EXPECT_FALSE(fs::is_symlink(staging() / "link"));
    EXPECT_EQ(read_file(staging() / "link").value_or(""), "/etc/passwd");
    EXPECT_EQ(read_file(staging() / "installed.json").value_or(""),
              "{\n  \"version\": \"1.4.2\",\n  \"sha256\": \"ab12\"\n}");
}

TEST_F(Extraction, LimitsAndDamageAreRefused) {
    struct Case {
        std::string name;
        std::vector<testing::DevArchiveFile> files;
        ExtractLimits limits;
        std::string want;
    };
    // Ten MiB of zeros deflate to a few kilobytes: a small bomb against a
    // small cap shows the cap the real one is.
    const std::string zeros(10 << 20, '\0');
    const Case cases[] = {
        {"bomb over the total", {kRuntime, {"bomb", zeros}}, {.entries = 10, .total_bytes = 1 << 20},
         "error: 组件包超出限制。"},
        {"too many entries", {kRuntime, {"a", "1"}, {"b", "2"}}, {.entries = 2, .total_bytes = 1 << 20},
         "error: 组件包超出限制。"},
        {"within both", {kRuntime, {"a", "1"}}, {.entries = 2, .total_bytes = 1 << 20}, "ok"},
        {"top-level folder", {{"voice/runtime.json", "{}"}}, {}, "error: voice 组件内容不完整。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(staging(), ec);
        EXPECT_EQ(show(extract(c.files, {}, c.limits)), c.want);
        EXPECT_FALSE(fs::exists(staging() / "bomb"));
    }
    testing::write_file(dir() / "broken.zip", "not a zip at all");
    const auto broken =
        extract_component(dir() / "broken.zip", staging(), ComponentKind::voice, {"1", "2"}, ExtractLimits{});
    EXPECT_TRUE(!broken && broken.error().starts_with("组件包损坏：")) << show(broken);
}

// An entry whose inflated bytes exceed what the archive declares for it is
// stopped there: its headers are made to declare 16 bytes of its 64 KiB.
TEST_F(Extraction, AnEntryLongerThanItsDeclaredSizeIsStopped) {
    const auto outcome =
        extract({kRuntime, {"big", std::string(64 << 10, 'A')}}, testing::declaring("big", 16));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error() == kArchiveOverLimit || outcome.error().starts_with("解压文件失败："))
        << outcome.error();
    EXPECT_LE(fs::file_size(staging() / "big"), 16u);
}

TEST(InstalledRecord, ReadsBackAsWrittenOrNotAtAll) {
    testing::TempDir dir;
    struct Case {
        std::string text;
        std::optional<InstalledMeta> want;
    };
    const Case cases[] = {
        {installed_json({"1.2.0", "ab"}), InstalledMeta{"1.2.0", "ab"}},
        {R"({"version":"1","sha256":"cd","more":[1]})", InstalledMeta{"1", "cd"}},
        {R"({"version":"1"})", std::nullopt},
        {R"({"version":1,"sha256":"cd"})", std::nullopt},
        {R"({"version":"1","version":"2","sha256":"cd"})", std::nullopt},
        {R"(["1","cd"])", std::nullopt},
        {R"({"version":"1","sha256":"cd"} x)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::write_file(dir / "installed.json", c.text);
        EXPECT_EQ(read_installed_meta(dir.path()), c.want);
    }
}

TEST(ComponentSwap, AFailedSwapPutsTheOldFolderBack) {
    testing::TempDir dir;
    testing::write_file(dir / "voice/runtime.json", "old");
    // No staging folder: the rename into place fails after the old one was set aside.
    const auto swapped = swap_in(dir / "voice.staging.1", dir / "voice", dir / "voice.old.1");
    EXPECT_TRUE(!swapped && swapped.error().starts_with("无法启用新组件：")) << show(swapped);
    EXPECT_EQ(read_file(dir / "voice/runtime.json").value_or(""), "old");
    EXPECT_FALSE(fs::exists(dir / "voice.old.1"));

    testing::write_file(dir / "voice.staging.2/runtime.json", "new");
    EXPECT_EQ(show(swap_in(dir / "voice.staging.2", dir / "voice", dir / "voice.old.2")), "ok");
    EXPECT_EQ(read_file(dir / "voice/runtime.json").value_or(""), "new");
    EXPECT_FALSE(fs::exists(dir / "voice.old.2"));
    EXPECT_FALSE(fs::exists(dir / "voice.staging.2"));
}

}  // namespace
}  // namespace tulv::components
