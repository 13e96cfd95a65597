#include "account/device.h"

#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include "base/ids.h"

namespace tulv::account::device {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::show;
using testing::TempDir;
using testing::write_file;

constexpr const char* kStoredId = "0190f3a2b4c57d1e8f9a0b1c2d3e4f50";

class DeviceIdTest : public ::testing::Test {
public:
    fs::path file() const { return m_root.path() / kDeviceFile; }
    // The file's identity on disk: an atomic rewrite gives a new inode.
    ino_t inode() const {
        struct stat st {};
        return ::stat(file().c_str(), &st) == 0 ? st.st_ino : 0;
    }
    TempDir m_root;
};

TEST_F(DeviceIdTest, MadeOnceThenReused) {
    const auto first = device_id(m_root.path());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(is_uuid_v7_hex(*first)) << *first;
    EXPECT_EQ(read_text(file()), "{\n  \"id\": \"" + *first + "\"\n}");
    const ino_t written = inode();

    EXPECT_EQ(show(device_id(m_root.path())), "ok: " + *first);
    EXPECT_EQ(inode(), written);
}

TEST_F(DeviceIdTest, KeepsAValidStoredIdAndReplacesAnythingElse) {
    struct Case {
        std::string name;
        std::string content;
        bool kept;
    };
    const Case cases[] = {
        {"written form", std::string("{\n  \"id\": \"") + kStoredId + "\"\n}", true},
        {"extra member", std::string(R"({"name":"desk","id":")") + kStoredId + R"("})", true},
        {"array form", std::string(R"([")") + kStoredId + R"("])", true},
        {"upper case", R"({"id":"0190F3A2B4C57D1E8F9A0B1C2D3E4F50"})", false},
        {"hyphens", R"({"id":"0190f3a2-b4c5-7d1e-8f9a-0b1c2d3e4f50"})", false},
        {"version 4", R"({"id":"0190f3a2b4c54d1e8f9a0b1c2d3e4f50"})", false},
        {"empty file", "", false},
        {"not JSON", "id=0190f3a2b4c57d1e8f9a0b1c2d3e4f50", false},
        {"id null", R"({"id":null})", false},
        {"id a number", R"({"id":7})", false},
        {"no id", R"({"device":"x"})", false},
        {"id twice", std::string(R"({"id":")") + kStoredId + R"(","id":")" + kStoredId + R"("})", false},
        {"trailing text", std::string(R"({"id":")") + kStoredId + R"("} x)", false},
        {"two-element array", std::string(R"([")") + kStoredId + R"(","x"])", false},
        {"not UTF-8", "{\"id\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.content);
        const ino_t before = inode();
        const auto id = device_id(m_root.path());
        ASSERT_TRUE(id) << id.error();
        EXPECT_TRUE(is_uuid_v7_hex(*id));
        EXPECT_EQ(*id == kStoredId, c.kept);
        EXPECT_EQ(inode() == before, c.kept);
        if (!c.kept) {
            EXPECT_EQ(read_text(file()), "{\n  \"id\": \"" + *id + "\"\n}");
        }
    }
}

TEST_F(DeviceIdTest, FailsWhenANewIdCannotBeSaved) {
    write_file(m_root.path() / "work", "a file where the folder belongs");
    EXPECT_EQ(show(device_id(m_root.path())), "error: " + std::string(kCannotSaveDevice));
}

TEST_F(DeviceIdTest, ConcurrentFirstCallsAgreeOnOneId) {
    constexpr int kCallers = 16;
    std::vector<std::string> ids(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] { ids[i] = device_id(m_root.path()).value_or("failed"); });
    for (auto& caller : callers) caller.join();
    const std::set<std::string> distinct(ids.begin(), ids.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_TRUE(is_uuid_v7_hex(ids[0]));
    EXPECT_EQ(read_text(file()), "{\n  \"id\": \"" + ids[0] + "\"\n}");
}

TEST(DevicePath, ChecksIdsFromOutside) {
    struct Case {
        std::string name;
        std::string id;
        std::string want;
    };
    const std::string refused = "error: " + std::string(kInvalidDeviceId);
    const Case cases[] = {
        {"own form", kStoredId, std::string("ok: /api/devices/") + kStoredId},
        {"mixed letters, - and _", "Desk-PC_2", "ok: /api/devices/Desk-PC_2"},
        {"64 bytes", std::string(64, 'a'), "ok: /api/devices/" + std::string(64, 'a')},
        {"65 bytes", std::string(65, 'a'), refused},
        {"empty", "", refused},
        {"dot", "a.b", refused},
        {"space", "a b", refused},
        {"slash", "a/../b", refused},
        {"non-ASCII letter", "caf\xc3\xa9", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(device_path(c.id)), c.want);
    }
}

}  // namespace
}  // namespace tulv::account::device
