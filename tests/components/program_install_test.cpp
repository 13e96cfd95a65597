#include "components/program_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/read_file.h"
#include "components/release_verify.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

// A file the install takes for a program: the executable format's magic.
std::string program_file(std::string_view marker) { return "\x7f" "ELF" + std::string(marker); }

// A release folder as the release script writes it: `release.json` and the
// signed archive it names beside it, its signature naming `signed_as` (by
// default the document's version).
struct ReleaseFolder {
    ReleaseFolder(const std::string& version, std::vector<testing::DevArchiveFile> entries,
                  testing::DevArchiveOptions options = {}, const std::string& signed_as = "") {
        options.trusted_comment = signed_release_comment(signed_as.empty() ? version : signed_as);
        auto made = testing::make_dev_archive(work.path() / "tree", std::move(entries), options);
        EXPECT_TRUE(made) << made.error();
        archive = *made;
        std::ofstream(folder.path() / (archive.sha256 + ".zip"), std::ios::binary) << archive.bytes;
        document = {{"version", version},
                    {"url", "https://example.com/releases/" + archive.sha256 + ".zip"},
                    {"signature", archive.signature},
                    {"urgent", false}};
        write();
    }
    void write() const { std::ofstream(folder.path() / "release.json", std::ios::trunc) << document.dump(); }

    testing::TempDir work;
    testing::TempDir folder;
    testing::DevArchive archive;
    nlohmann::json document;
};

// The version probe of a program that runs.
ProgramProbe runs() {
    return [](const fs::path&, std::string_view) { return Result<>(); };
}

std::string build_key() { return read_file(testing::dev_public_key_file()).value_or(""); }

// "ok" or "error: <text>", so that a table compares one string.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "ok" : "error: " + result.error();
}

TEST(ReleaseFolder, ReadsTheDocumentAndNamesTheArchiveByItsDigestOnly) {
    ReleaseFolder release("1.2.0", {{"tulv", program_file("x"), 0755}});
    const auto files = read_release_folder(release.folder.path());
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->release.version, "1.2.0");
    EXPECT_EQ(files->archive, release.folder.path() / (release.archive.sha256 + ".zip"));

    struct Case {
        const char* name;
        nlohmann::json change;
        std::string want;
    };
    const Case cases[] = {
        {"an address naming another file", {{"url", "https://example.com/../../etc/passwd"}}, "error: 更新包校验失败。"},
        {"a version that leaves the folder", {{"version", "../../x"}}, "error: 网关给的版本号不合法：../../x"},
        {"no signature", {{"signature", nullptr}}, "error: 更新信息格式无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spoiled = release.document;
        spoiled.merge_patch(c.change);
        std::ofstream(release.folder.path() / "release.json", std::ios::trunc) << spoiled.dump();
        EXPECT_EQ(outcome(read_release_folder(release.folder.path())), c.want);
    }
    fs::remove(release.folder.path() / "release.json");
    EXPECT_TRUE(outcome(read_release_folder(release.folder.path())).starts_with("error: 无法读取安装包："));
}

TEST(ProgramInstall, UnpacksTheCheckedReleaseAndPointsCurrentAtIt) {
    testing::TempDir root;
    ReleaseFolder release("1.2.0", {{"tulv", program_file("new"), 0755}, {"config/service.json", "{}"}});
    const auto files = read_release_folder(release.folder.path());
    ASSERT_TRUE(files) << files.error();
    const auto layout = install_release(root.path(), *files, build_key(), {}, runs());
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->current_program(), root.path() / "program/current/tulv");
    EXPECT_EQ(read_file(layout->current_program()).value_or(""), program_file("new"));
    EXPECT_EQ(installed_version(root.path() / "program"), "1.2.0");
    // The start through the link finds its own layout: the update flow takes over from here.
    EXPECT_TRUE(self_managed_layout(root.path(), root.path() / "program/1.2.0/tulv"));
    // Installed again: unpacked afresh, nothing else beside it.
    ASSERT_TRUE(install_release(root.path(), *files, build_key(), {}, runs()));
    EXPECT_EQ(testing::tree_of(root.path() / "program"),
              (std::vector<std::string>{"1.2.0", "1.2.0/config", "1.2.0/config/service.json", "1.2.0/tulv", "current"}));
}

// Each release the install must not take: refused with its reason, and the
// data root exactly as it was (nothing extracted, `current` unmoved).
TEST(ProgramInstall, RefusesWithoutWritingAnything) {
    testing::TempDir keys;
    const auto other_key = testing::make_key_pair(keys.path());
    ASSERT_TRUE(other_key) << other_key.error();
    struct Case {
        const char* name;
        std::vector<testing::DevArchiveFile> entries;
        testing::DevArchiveOptions options;
        // A version already installed.
        std::string installed;
        std::string want;
        std::string signed_as = "";
    };
    const Case cases[] = {
        {"signed as an older version", {{"tulv", program_file("x"), 0755}}, {}, "",
         "error: 更新包签名里的版本和发布说明写的不一样：Tulv 1.1.0", "1.1.0"},
        {"signed by another key", {{"tulv", program_file("x"), 0755}}, testing::signed_by(*other_key), "", "error: 更新包校验失败。"},
        {"an entry leaving the folder", {{"tulv", program_file("x"), 0755}, {"aa/evil", "x"}}, testing::renamed("aa/evil", "../evil"),
         "", "error: 压缩包路径非法：../evil"},
        {"no program in it", {{"readme", "x"}}, {}, "", "error: 无法切换到新版本：更新包里没有能运行的程序。"},
        {"older than the installed one", {{"tulv", program_file("x"), 0755}}, {}, "2.0.0", "error: 已经装了更新的版本：2.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir root;
        if (!c.installed.empty()) {
            fs::create_directories(root.path() / "program" / c.installed);
            fs::create_directory_symlink(c.installed, root.path() / "program/current");
        }
        const auto before = testing::tree_of(root.path());
        ReleaseFolder release("1.2.0", c.entries, c.options, c.signed_as);
        const auto files = read_release_folder(release.folder.path());
        ASSERT_TRUE(files) << files.error();
        EXPECT_EQ(outcome(install_release(root.path(), *files, build_key(), {}, runs())), c.want);
        // A signed archive refused while it was unpacked leaves the program
        // folder it made, empty, at most.
        auto after = testing::tree_of(root.path());
        if (before.empty()) std::erase(after, "program");
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(root.path() / "evil"));
        EXPECT_FALSE(fs::exists(root.path() / "program/evil"));
    }
}

TEST(ProgramUninstall, RemovesTheProgramAndKeepsTheDataUnlessPurged) {
    struct Case {
        bool purge;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {false, {"config", "config/service.json", "work", "work/app", "work/app/player-settings.json"}},
        {true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.purge);
        testing::TempDir home;
        const auto root = home.path() / "app.tulv.companion";
        for (const char* file : {"program/1.0.0/tulv", "config/service.json", "work/app/player-settings.json",
                                 "work/app/program_switch.json", "work/app/update/1.0.1.zip"}) {
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file) << "x";
        }
        fs::create_directory_symlink("1.0.0", root / "program/current");
        const auto removed = remove_program_folders(root, c.purge);
        ASSERT_TRUE(removed) << removed.error();
        EXPECT_EQ(testing::tree_of(root), c.left);
        EXPECT_EQ(fs::exists(root), !c.purge);
    }
}

}  // namespace
}  // namespace tulv::components
