#include "base/ids.h"

#include <gtest/gtest.h>

#include <set>

#include "support/test_helpers.h"

namespace tulv {
namespace {

TEST(Ids, NewIdsHaveTheirFormsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string hex = new_uuid_v7_hex();
        EXPECT_TRUE(is_uuid_v7_hex(hex)) << hex;
        const std::string request = new_request_id();
        ASSERT_EQ(request.size(), 36u);
        EXPECT_EQ(request[8], '-');
        EXPECT_EQ(request[14], '7');
        std::string stripped = request;
        std::erase(stripped, '-');
        EXPECT_TRUE(is_uuid_v7_hex(stripped)) << request;
        EXPECT_TRUE(seen.insert(hex).second);
    }
}

TEST(Ids, LaterIdsSortAfterEarlierOnes) {
    const std::string first = new_uuid_v7_hex();
    // The first 12 digits are the millisecond clock: a later id never sorts before.
    EXPECT_LE(first.substr(0, 12), new_uuid_v7_hex().substr(0, 12));
}

TEST(Ids, ServiceIdCheck) {
    struct Case { std::string_view id; bool ok; };
    const Case cases[] = {
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3d9e4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3dae4f5a6b7c8d9e0f", true},
        {"0190f5e2a1b27c3dbe4f5a6b7c8d9e0f", true},
        {"0190F5E2A1B27C3D8E4F5A6B7C8D9E0F", false},     // upper case
        {"0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f", false}, // hyphenated
        {"0190f5e2a1b24c3d8e4f5a6b7c8d9e0f", false},     // version 4
        {"0190f5e2a1b27c3d7e4f5a6b7c8d9e0f", false},     // variant digit 7
        {"0190f5e2a1b27c3dce4f5a6b7c8d9e0f", false},     // variant digit c
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0", false},      // 31 digits
        {"0190f5e2a1b27c3d8e4f5a6b7c8d9e0f0", false},    // 33 digits
        {"../../etc/passwd/7c3d8e4f5a6b7c8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_v7_hex(c.id), c.ok) << c.id;
}

TEST(Ids, DisplayNameCheck) {
    const std::string forty(40 * 3, 'x');
    std::string forty_chinese, forty_one_chinese;
    for (int i = 0; i < 40; ++i) forty_chinese += "字";
    forty_one_chinese = forty_chinese + "字";
    struct Case { std::string name; bool ok; };
    const Case cases[] = {
        {"小雪", true},
        {"Anna Lee", true},
        {forty_chinese, true},
        {forty_one_chinese, false},
        {"\xF0\x9F\x98\x80", true},  // one emoji is one character
        {"", false},
        {" Anna", false},
        {"Anna\t", false},
        {"\xC2\xA0" "Anna", false},        // no-break space
        {"Anna\xE3\x80\x80", false},       // ideographic space
        {"   ", false},
        {"An\nna", false},
        {"An\tna", false},
        {"An\x7Fna", false},
        {"An\xC2\x85na", false},           // U+0085 is a control character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::show(check_display_name(c.name)),
                  c.ok ? "ok" : "error: 名字要 1–40 个字，首尾不留空白。");
    }
}

}  // namespace
}  // namespace tulv
