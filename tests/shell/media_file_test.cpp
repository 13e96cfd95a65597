#include "shell/media_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/answer_bytes.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

// Caps small enough that ten-byte files show every rule: whole up to ten
// bytes, four bytes per part.
constexpr StreamCaps kSmallCaps{4, 10};

struct MediaFile : ::testing::Test {
    MediaFile() {
        testing::write_file(dir / "ten", "0123456789");
        testing::write_file(dir / "eleven", "0123456789A");
        testing::write_file(dir / "empty", "");
        std::filesystem::create_directory(dir / "folder");
        ::mkfifo((dir / "pipe").c_str(), 0600);
    }
    FileAnswerRequest request(const std::string& name, std::optional<std::string> range) {
        FileAnswerRequest r;
        r.path = name.starts_with('/') ? std::filesystem::path(name) : dir / name;
        r.range = std::move(range);
        r.caps = kSmallCaps;
        r.content_type = "video/mp4";
        return r;
    }
    testing::TempDir dir;
};

TEST_F(MediaFile, ChoosesCapsAndRefuses) {
    struct Case {
        std::string file;
        std::optional<std::string> range;
        int status;
        std::string body;
        std::string content_range;
    };
    const Case cases[] = {
        {"ten", std::nullopt, 200, "0123456789", ""},
        {"eleven", std::nullopt, 206, "0123", "bytes 0-3/11"},
        {"ten", "bytes=0-", 206, "0123", "bytes 0-3/10"},
        {"ten", "bytes=2-", 206, "2345", "bytes 2-5/10"},
        {"ten", "bytes=-3", 206, "789", "bytes 7-9/10"},
        {"ten", "bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"ten", "bytes=10-", 416, "", "bytes */10"},
        {"ten", "bytes=0-1,3-4", 416, "", "bytes */10"},
        {"gone", std::nullopt, 404, "缓存已移除。", ""},
        {"folder", std::nullopt, 404, "缓存已移除。", ""},
        {"pipe", std::nullopt, 404, "缓存已移除。", ""},
        {"empty", std::nullopt, 404, "缓存为空。", ""},
        // A file that holds fewer bytes than its size says, as one that
        // shrank between the size and the read.
        {"/sys/devices/system/cpu/online", "bytes=100-", 500, "无法读取缓存。", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.range.value_or("-"));
        auto answer = serve_file_range(request(c.file, c.range));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Range").value_or(""), c.content_range);
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(answer.header("Content-Type"), "video/mp4");
            EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
        }
    }
}

// Sealed files are decoded after the read: the decoder must see the offset
// of the bytes it is given, and the sniffer the decoded first bytes even
// when the answer starts further in.
TEST_F(MediaFile, DecodesAtTheRightOffsetAndSniffsTheDecodedHead) {
    auto letters = [](std::uint64_t offset, std::span<char> bytes) -> Result<> {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (offset + i) % 26);
        return {};
    };
    auto sniff = [](std::string_view head) { return "head/" + std::string(head); };
    struct Case {
        std::string file;
        std::optional<std::string> range;
        int status;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"ten", std::nullopt, 200, "abcdefghij", "head/abcdefghij"},
        {"ten", "bytes=2-5", 206, "cdef", "head/abcdefghij"},
        {"eleven", std::nullopt, 206, "abcd", "head/abcdefghijk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.range.value_or("-"));
        auto r = request(c.file, c.range);
        r.decode = letters;
        r.sniff = sniff;
        auto answer = serve_file_range(r);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
    }
    auto r = request("ten", std::nullopt);
    r.decode = [](std::uint64_t, std::span<char>) -> Result<> { return fail("无法读取人物素材缓存。"); };
    r.texts = {"人物素材不在本机缓存里。", "人物素材不在本机缓存里。", "无法读取人物素材缓存。"};
    auto failed = serve_file_range(r);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "无法读取人物素材缓存。");
    r.path = dir / "gone";
    EXPECT_EQ(serve_file_range(r).body, "人物素材不在本机缓存里。");
}

// Routes that take whole ranges answer the file or the range asked whole:
// the first part in the body, the rest in a tail read from the open file a
// part at a time.
TEST_F(MediaFile, WholeRangesAnswerToTheEndThroughATail) {
    constexpr StreamCaps kWhole{4, 10, std::chrono::minutes(2), true};
    struct Case {
        std::string file;
        std::optional<std::string> range;
        int status;
        std::string body;
        std::uint64_t tail;
        std::string content_range;
    };
    const Case cases[] = {
        {"eleven", std::nullopt, 200, "0123456789A", 7, ""},
        {"ten", "bytes=0-", 206, "0123456789", 6, "bytes 0-9/10"},
        {"ten", "bytes=2-", 206, "23456789", 4, "bytes 2-9/10"},
        {"ten", "bytes=1-2", 206, "12", 0, "bytes 1-2/10"},
        {"ten", "bytes=-3", 206, "789", 0, "bytes 7-9/10"},
        {"ten", "bytes=10-", 416, "", 0, "bytes */10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.range.value_or("-"));
        auto r = request(c.file, c.range);
        r.caps = kWhole;
        auto answer = serve_file_range(r);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(testing::answer_bytes(answer), c.body);
        EXPECT_EQ(answer.tail ? answer.tail->length : 0, c.tail);
        EXPECT_LE(answer.body.size(), kWhole.part_bytes);
        EXPECT_EQ(answer.header("Content-Range").value_or(""), c.content_range);
    }

    // The tail reads the file it was answered from; a file cut short
    // meanwhile fails its read instead of sending other bytes.
    auto r = request("eleven", std::nullopt);
    r.caps = kWhole;
    auto answer = serve_file_range(r);
    std::filesystem::resize_file(dir / "eleven", 6);
    ASSERT_TRUE(answer.tail);
    EXPECT_EQ(answer.tail->read(0, 2), "45");
    EXPECT_EQ(answer.tail->read(2, 4), fail("无法读取缓存。"));
}

}  // namespace
}  // namespace tulv::shell
