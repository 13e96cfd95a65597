// Folder packing into one stored ZIP: the exact bytes of a small tree (an
// empty folder, a link and a FIFO beside a file) against the golden fixture,
// the archive read back by Python's zipfile and `unzip -t`, the walk order,
// cancel and the names of the archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "drops/landing.h"
#include "drops/packing.h"
#include "drops/zip_writer.h"
#include "support/test_helpers.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

std::filesystem::path source_file(const std::string& relative) { return source_tree() / relative; }

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Entries as Python's zipfile reads them, with their checked CRCs.
nlohmann::json python_listing(const std::filesystem::path& archive) {
    const std::string script =
        "import json,sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "bad=z.testzip()\n"
        "print(json.dumps({'bad':bad,'entries':[[i.filename,i.compress_type,list(i.date_time),"
        "i.external_attr>>16,i.file_size,z.read(i).decode('utf-8','replace')] for i in z.infolist()]}))\n";
    return nlohmann::json::parse(command_output("python3 -c \"" + script + "\" '" + archive.string() + "'"));
}

PackOutcome pack(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    Cancellation cancel;
    return pack_folder_zip(folder, folder_label(folder.string()), archive, cancel);
}

struct Packing : ::testing::Test {
    TempDir dir;
    std::filesystem::path tree(const std::string& name) { return dir.path() / "in" / name; }
    std::filesystem::path archive() const { return dir.path() / "out.zip"; }
};

TEST_F(Packing, SmallTreeGivesTheGoldenBytesAndReadsBackWithStandardTools) {
    const auto root = tree("Root");
    std::filesystem::create_directories(root / "Empty");
    write_file(root / "x.txt", "hello zip\n");
    std::filesystem::create_symlink(root / "x.txt", root / "link.txt");
    std::filesystem::create_directory_symlink(root / "Empty", root / "link-dir");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    ASSERT_TRUE(pack(root, archive()));

    // The fixture's headers were read field by field against the ZIP format.
    EXPECT_EQ(read_bytes(archive()), read_bytes(source_file("tests/drops/data/packed-tree.zip")));

    const auto listing = python_listing(archive());
    EXPECT_TRUE(listing["bad"].is_null());
    const auto entries = nlohmann::json::parse(R"([
        ["Root/", 0, [1980,1,1,0,0,0], 16877, 0, ""],
        ["Root/x.txt", 0, [1980,1,1,0,0,0], 33188, 10, "hello zip\n"],
        ["Root/Empty/", 0, [1980,1,1,0,0,0], 16877, 0, ""]
    ])");
    EXPECT_EQ(listing["entries"], entries);
    EXPECT_NE(command_output("unzip -t '" + archive().string() + "'").find("No errors detected"), std::string::npos);
    const auto info = command_output("zipinfo -v '" + archive().string() + "'");
    EXPECT_NE(info.find("minimum software version required to extract:   4.5"), std::string::npos) << info;
    EXPECT_NE(info.find("file system or operating system of origin:      Unix"), std::string::npos) << info;
}

// A file is written as it is listed; sub-folders wait on the stack and come
// out last first, each whole before the next.
TEST_F(Packing, FilesComeBeforeSubFoldersAndSubFoldersInReverseListingOrder) {
    const auto root = tree("A");
    for (const auto* sub : {"b", "c", "d"}) {
        std::filesystem::create_directories(root / sub / "deeper");
        write_file(root / sub / "deeper" / "f.txt", sub);
    }
    write_file(root / "x.txt", "x");
    ASSERT_TRUE(pack(root, archive()));

    std::vector<std::string> listed;  // the sub-folders in the file system's own order
    for (const auto& item : std::filesystem::directory_iterator(root))
        if (item.is_directory()) listed.push_back(item.path().filename().string());
    std::vector<std::string> expected{"A/", "A/x.txt"};
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        expected.push_back("A/" + *it + "/");
        expected.push_back("A/" + *it + "/deeper/");
        expected.push_back("A/" + *it + "/deeper/f.txt");
    }
    std::vector<std::string> names;
    const auto listing = python_listing(archive());
    for (const auto& entry : listing["entries"]) names.push_back(entry[0]);
    EXPECT_EQ(names, expected);
}

TEST_F(Packing, FailuresAndCancelKeepThePartialArchiveForTheCaller) {
    const auto root = tree("Locked");
    std::filesystem::create_directories(root);
    write_file(root / "secret.txt", "s");
    ::chmod((root / "secret.txt").c_str(), 0);
    const bool root_user = ::geteuid() == 0;
    const auto locked = pack(root, archive());
    if (!root_user) {
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error(), (Failure<SendError>{SendError::failed, "unreadable: Permission denied"}));
    }

    const auto missing = pack(tree("Missing"), archive());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (Failure<SendError>{SendError::failed, "unreadable: No such file or directory"}));

    const auto no_folder = pack(root, dir.path() / "nowhere" / "out.zip");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), (Failure<SendError>{SendError::failed, "unreadable: No such file or directory"}));

    Cancellation cancel;
    cancel.raise();
    const auto cancelled = pack_folder_zip(root, "Locked", archive(), cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, SendError::cancelled);
    EXPECT_TRUE(std::filesystem::exists(archive()));
}

// The end records grow the ZIP64 form only when the 16-bit entry count
// cannot hold the number.
TEST(ZipEnd, Zip64EndRecordsOnlyWhenTheCountNeedsThem) {
    TempDir dir;
    for (const std::size_t count : {std::size_t{65'534}, std::size_t{65'535}}) {
        const auto path = dir.path() / (std::to_string(count) + ".zip");
        auto zip = ZipWriter::create(path).value();
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(zip.add_folder(std::to_string(i)));
        ASSERT_TRUE(zip.finish());
        const auto bytes = read_bytes(path);
        EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos, count == 65'535) << count;
        // Reading 65,535 entries takes a while on a loaded machine: the
        // limit only guards against a reader that hangs.
        const auto read = command_output("python3 -c \"import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
                                         "print(len(z.infolist()),z.infolist()[-1].filename)\" '" + path.string() + "'",
                                         120);
        EXPECT_EQ(read, std::to_string(count) + " " + std::to_string(count - 1) + "/\n");
    }
}

TEST(PackingNames, LabelsAndArchiveNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/Photos", "Photos"}, {"/home/me/Photos/", "Photos"}, {"/home/me/Photos/.", "Photos"},
        {"/", "folder"},              {"/home/..", "folder"},         {"/tmp/\xff\xfe", "folder"},
        {"相册", "相册"},
    };
    for (const auto& [path, label] : cases) EXPECT_EQ(folder_label(path), label) << path;

    const auto first = next_archive_file_name("a/b");
    const auto second = next_archive_file_name("Photos");
    const auto n = std::stoull(first);
    EXPECT_EQ(first, std::to_string(n) + "-" + safe_file_name("a/b") + ".zip");
    EXPECT_EQ(second, std::to_string(n + 1) + "-Photos.zip");
}

}  // namespace
}  // namespace tulv::drops
