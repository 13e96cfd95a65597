#include "base/read_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv {
namespace {

namespace fs = std::filesystem;
using tulv::testing::show;
using tulv::testing::TempDir;
using tulv::testing::write_file;

std::string show_present(const Result<std::optional<std::string>>& read) {
    if (!read) return "error: " + read.error();
    if (!*read) return "missing";
    return "ok: " + **read;
}

TEST(ReadFile, OneRuleForEveryKindOfPath) {
    TempDir dir;
    write_file(dir / "text", "line one\nline two\n");
    write_file(dir / "empty", "");
    write_file(dir / "binary", std::string("a\0b\xff", 4));
    write_file(dir / "cap", "12345678");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "text", dir / "link");
    fs::create_symlink(dir / "gone", dir / "dangling");
    write_file(dir / "file", "x");

    struct Case {
        std::string name;
        fs::path path;
        std::size_t limit;
        std::string want;          // read_file
        std::string want_present;  // read_file_if_present
    };
    const Case cases[] = {
        {"text", dir / "text", kAnyFileSize, "ok: line one\nline two\n", "ok: line one\nline two\n"},
        {"empty", dir / "empty", kAnyFileSize, "ok: ", "ok: "},
        {"bytes as they are", dir / "binary", kAnyFileSize, "ok: " + std::string("a\0b\xff", 4),
         "ok: " + std::string("a\0b\xff", 4)},
        {"through a link", dir / "link", kAnyFileSize, "ok: line one\nline two\n", "ok: line one\nline two\n"},
        {"missing", dir / "none", kAnyFileSize, "error: No such file or directory", "missing"},
        {"missing folder", dir / "none" / "file", kAnyFileSize, "error: No such file or directory", "missing"},
        {"dangling link", dir / "dangling", kAnyFileSize, "error: No such file or directory", "missing"},
        {"a file as a folder", dir / "file" / "inner", kAnyFileSize, "error: Not a directory",
         "error: Not a directory"},
        {"folder", dir / "folder", kAnyFileSize, "error: Is a directory", "error: Is a directory"},
        {"pipe, without waiting for a writer", dir / "pipe", kAnyFileSize, "error: not a regular file",
         "error: not a regular file"},
        {"exactly the limit", dir / "cap", 8, "ok: 12345678", "ok: 12345678"},
        {"one byte over the limit", dir / "cap", 7, "error: larger than 7 bytes", "error: larger than 7 bytes"},
        {"limit on a missing file", dir / "none", 7, "error: No such file or directory", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(read_file(c.path, c.limit)), c.want);
        EXPECT_EQ(show_present(read_file_if_present(c.path, c.limit)), c.want_present);
    }
}

TEST(ReadFile, ReadsFilesLargerThanOneBufferAndSizelessSystemFiles) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 10'000; ++i) big += std::to_string(i) + ",";
    write_file(dir / "big", big);
    const auto read = read_file(dir / "big");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, big);
    EXPECT_EQ(show(read_file(dir / "big", big.size() - 1)), "error: larger than " + std::to_string(big.size() - 1) + " bytes");

    // Files under /proc report a size of 0 and still have content.
    const auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
}

}  // namespace
}  // namespace tulv
