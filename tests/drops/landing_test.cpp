#include "drops/landing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "base/text.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using testing::TempDir;

void put(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(Landing, SafeNamesStayInsideTheFolder) {
    const std::string two_hundred(200, 'n');
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"..\\..\\notes.txt", "notes.txt"},
        {"a/b\\c.txt", "c.txt"},
        {"  ..report?.txt.. ", "report_.txt"},
        {"", "file"},
        {"...", "file"},
        {". x .", " x "},
        // Nothing a file manager would show is left: the fallback name.
        {". .", "file"},
        {"  ", "file"},
        {"..  ..", "file"},
        {"\u3000.\u00a0", "file"},
        {"." + std::string(181, ' ') + "x", "file"},
        {two_hundred, std::string(180, 'n')},
        {"con", "con"},
        {"tab\there", "tab_here"},
        {"a:b*c<d>e|f\"g", "a_b_c_d_e_f_g"},
        // Direction controls go: "photo\u202egpj.exe" would read "photoexe.jpg".
        {"photo\u202egpj.exe", "photogpj.exe"},
        {"\u200ea\u200fb\u202ac\u202bd\u202ce\u202df.txt", "abcdef.txt"},
        {"\u2066x\u2067y\u2068z\u2069.png", "xyz.png"},
        {"\u202e\u2066", "file"},
        {"\u202e .txt. ", "txt"},
        // Neighbours of the dropped ranges stay.
        {"a\u200db\u2029c\u206ad", "a\u200db\u2029c\u206ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(safe_file_name(c.in), c.want);
    }
}

// Offered names land in the folder under free names; what was there stays
// byte for byte; a planted link is neither followed nor replaced.
TEST(Landing, OfferedNamesLandUnderFreeNames) {
    TempDir root;
    const auto downloads = root.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    put(downloads / "exists.txt", "old");
    put(downloads / "exists (1).txt", "older");
    put(root.path() / "outside.txt", "outside");
    std::filesystem::create_symlink(root.path() / "outside.txt", downloads / "link.txt");
    std::filesystem::create_symlink(root.path() / "missing.txt", downloads / "dangling.txt");
    const std::string long_name = std::string(200, 'x') + ".txt";
    const auto wide = [](int characters) {
        std::string out;
        for (int i = 0; i < characters; ++i) out += "文";
        return out;
    };
    // 100 characters of three bytes: 304 bytes, over the file system's 255.
    const std::string wide_stem = wide(100);
    struct Case {
        std::string offered;
        std::string lands_as;
    };
    const Case cases[] = {
        {"..\\..\\notes.txt", "notes.txt"},
        {"a/b\\c.txt", "c.txt"},
        {"report?.txt", "report_.txt"},
        {long_name, std::string(180, 'x')},
        {"exists.txt", "exists (2).txt"},
        {"link.txt", "link (1).txt"},
        {"dangling.txt", "dangling (1).txt"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (1).gz"},
        {".notes", "notes"},
        {".notes", "notes (1)"},
        // Cut by whole characters to fit 255 bytes, " (1)" included.
        {wide_stem + ".txt", wide(83) + ".txt"},
        {wide_stem + ".txt", wide(82) + " (1).txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        const auto part = part_file_path(downloads, "0123456789abcdef0123456789abcdef", n++);
        const auto fd = create_part_file(part);
        ASSERT_TRUE(fd) << fd.error();
        ::close(*fd);
        put(part, "new " + c.offered);
        const auto landed = land_received_file(part, downloads, c.offered);
        ASSERT_TRUE(landed);
        const auto& path = *landed;
        EXPECT_EQ(path, downloads / c.lands_as);
        EXPECT_EQ(testing::read_text(path), "new " + c.offered);
        EXPECT_FALSE(std::filesystem::exists(part));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << "never an execute bit";
    }
    EXPECT_EQ(testing::read_text(downloads / "exists.txt"), "old");
    EXPECT_EQ(testing::read_text(downloads / "exists (1).txt"), "older");
    EXPECT_EQ(testing::read_text(root.path() / "outside.txt"), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink(downloads / "link.txt"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "missing.txt"));
}

TEST(Landing, FailuresLeaveNothingBehind) {
    TempDir root;
    const auto part = part_file_path(root.path(), "s", 0);
    // A planted part file (or link) is refused, not opened.
    std::filesystem::create_symlink(root.path() / "target", part);
    EXPECT_FALSE(create_part_file(part));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "target"));
    // A vanished part file: 500, and no empty reserved name stays.
    const auto vanished = land_received_file(root.path() / "gone.part", root.path(), "x.txt");
    ASSERT_FALSE(vanished);
    EXPECT_EQ(land_status(vanished.error().kind), 500u);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "x.txt"));
    // A folder that does not exist: 507 at once.
    const auto nowhere = land_received_file(root.path() / "p", root.path() / "none", "x.txt");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(land_status(nowhere.error().kind), 507u);
    const auto missing = unique_download_path(root.path() / "none", "x.txt");
    ASSERT_FALSE(missing);
    // A leading dot is no extension: ".notes" numbers as a whole.
    EXPECT_EQ(unique_download_path(root.path(), ".notes").value(), root.path() / ".notes");
    EXPECT_EQ(unique_download_path(root.path(), ".notes").value(), root.path() / ".notes (1)");
}

// At start only the part files this program writes leave Downloads: look-
// alikes, folders and links of those names stay, and so does what a link
// points at.
TEST(Landing, OnlyOwnPartFilesAreRemoved) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string name;
        bool own;
    };
    const Case cases[] = {
        {".tulv-" + hex + "-0.part", true},
        {".tulv-" + hex + "-17.part", true},
        {".tulv-friend-d1_x-Y-2.part", true},
        {".tulv-landing-" + hex + ".part", true},
        {".tulv-" + hex + "-01.part", false},
        {".tulv-" + hex + "-.part", false},
        {".tulv-" + hex + "-1.part.txt", false},
        {".tulv-0123456789ABCDEF0123456789ABCDEF-1.part", false},
        {".tulv-" + hex.substr(1) + "-1.part", false},
        {".tulv-friend-d.1-2.part", false},
        {".tulv-friend--2.part", false},
        {".tulv-landing-" + hex + "-1.part", false},
        {"tulv-" + hex + "-1.part", false},
        {".tulv-.part", false},
        {"report.part", false},
    };
    TempDir root;
    const auto downloads = root.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_own_part_file_name(c.name), c.own);
        put(downloads / c.name, "bytes");
    }
    const std::string folder = ".tulv-" + hex + "-5.part";
    const std::string link = ".tulv-" + hex + "-6.part";
    std::filesystem::create_directories(downloads / folder);
    put(root.path() / "outside.part", "outside");
    std::filesystem::create_symlink(root.path() / "outside.part", downloads / link);

    ASSERT_TRUE(remove_own_part_files(downloads));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(downloads))
        left.push_back(entry.path().filename().string());
    std::ranges::sort(left);
    std::vector<std::string> kept{folder, link};
    for (const auto& c : cases)
        if (!c.own) kept.push_back(c.name);
    std::ranges::sort(kept);
    EXPECT_EQ(left, kept);
    EXPECT_EQ(testing::read_text(root.path() / "outside.part"), "outside");
    // No Downloads folder yet: nothing to do.
    EXPECT_TRUE(remove_own_part_files(root.path() / "none"));
}

// A staged file on the same file system is renamed onto a free name; the
// files of those names stay as they were.
TEST(Landing, AStagedFileNeverReplacesAnother) {
    TempDir root;
    const auto inbox = root.path() / "inbox";
    const auto downloads = root.path() / "Downloads";
    std::filesystem::create_directories(inbox);
    std::filesystem::create_directories(downloads);
    put(downloads / "a.txt", "mine");
    put(inbox / "a.txt", "theirs");
    const auto landed = move_staged_file(inbox / "a.txt", downloads, "a.txt");
    ASSERT_TRUE(landed) << landed.error();
    EXPECT_EQ(*landed, downloads / "a (1).txt");
    EXPECT_EQ(testing::read_text(downloads / "a.txt"), "mine");
    EXPECT_EQ(testing::read_text(downloads / "a (1).txt"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(inbox / "a.txt"));
    // A staged file that is gone: its error, and no name taken.
    const auto gone = move_staged_file(inbox / "b.txt", downloads, "b.txt");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), text::errno_text(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(downloads / "b.txt"));
}

TEST(Landing, PictureNames) {
    for (const char* name : {"PHOTO.JPG", "a.Jpeg", "x.webp", "b.gif", "c.bmp", "d.png"}) EXPECT_TRUE(is_image_name(name)) << name;
    for (const char* name : {".png", "archive.png.zip", "scan.tiff", "noext", ".."}) EXPECT_FALSE(is_image_name(name)) << name;
}

}  // namespace
}  // namespace tulv::drops
