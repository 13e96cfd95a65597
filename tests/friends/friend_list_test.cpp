#include "friends/friend_list.h"

#include <gtest/gtest.h>

namespace tulv::friends {
namespace {

TEST(FriendList, HandlesAreNormalisedOrRefused) {
    struct Case {
        std::string_view typed;
        std::string_view normal;  // empty: refused
    };
    const Case cases[] = {
        {"ab-12 cd", "AB12CD"},
        {"x7-k9", "X7K9"},
        {"\t a\u3000b\u00a0c\n", "ABC"},             // ideographic and no-break spaces go too
        {"0123456789ABCDEF", "0123456789ABCDEF"},  // sixteen
        {"0123456789abcdef-0", ""},                  // seventeen after normalising
        {"", ""},
        {" - \u3000-", ""},
        {"caf\u00e9", ""},    // a non-ASCII letter is not folded into one that passes
        {"ab_cd", ""},
        {"ab\xff", ""},       // not UTF-8
        {"\uff21\uff22", ""},  // full-width letters stay what they are
    };
    for (const auto& c : cases) {
        const auto handle = check_friend_id(c.typed);
        if (c.normal.empty()) {
            EXPECT_EQ(handle, std::unexpected(std::string(kInvalidFriendId))) << c.typed;
        } else {
            EXPECT_EQ(handle, std::string(c.normal)) << c.typed;
        }
    }
}

TEST(FriendList, RequestIdsAreTakenAsGivenOrRefused) {
    EXPECT_EQ(check_request_id("req_01-A"), "req_01-A");
    EXPECT_EQ(check_request_id(std::string(64, 'r')), std::string(64, 'r'));
    for (const std::string& bad : {std::string(), std::string(" req"), std::string(65, 'r'), std::string("a/b"),
                                  std::string("a.b"), std::string("a%2F")})
        EXPECT_EQ(check_request_id(bad), std::unexpected(std::string(kInvalidRequestId))) << bad;
}

}  // namespace
}  // namespace tulv::friends
