#include "friends/delivery_records.h"

#include <gtest/gtest.h>

namespace tulv::friends {
namespace {

using nlohmann::json;

const std::string kToken(64, 't');

TEST(FriendDeliveryRecords, CreatedReadsBothFormsAndRefusesTheRest) {
    const json device = {{"id", "dev-1"}, {"port", 8443u}, {"fingerprint", "ab"}};
    const json friend_info = {{"name", "Bob"}};
    struct Case {
        std::string_view what;
        json answer;
        bool readable;
        std::size_t devices = 0;
    };
    const Case cases[] = {
        {"object", {{"id", "d-1"}, {"token", kToken}, {"devices", {device, device}}, {"friend", friend_info}}, true, 2},
        {"array", json::array({"d-1", kToken, json::array({device}), friend_info}), true, 1},
        {"devices null", {{"id", "d-1"}, {"token", kToken}, {"devices", nullptr}, {"friend", friend_info}}, true},
        {"devices absent, friend null", {{"id", "d-1"}, {"token", kToken}, {"friend", nullptr}}, true},
        {"friend missing", {{"id", "d-1"}, {"token", kToken}}, false},
        {"token 63", {{"id", "d-1"}, {"token", kToken.substr(1)}, {"friend", friend_info}}, false},
        {"token 65", {{"id", "d-1"}, {"token", kToken + "t"}, {"friend", friend_info}}, false},
        {"id with a slash", {{"id", "d/1"}, {"token", kToken}, {"friend", friend_info}}, false},
        {"id a number", {{"id", 7}, {"token", kToken}, {"friend", friend_info}}, false},
        {"a device without id", {{"id", "d-1"}, {"token", kToken}, {"devices", {{{"port", 1}}}}, {"friend", 1}}, false},
        {"devices an object", {{"id", "d-1"}, {"token", kToken}, {"devices", device}, {"friend", 1}}, false},
        {"short array", json::array({"d-1", kToken, nullptr}), false},
        {"long array", json::array({"d-1", kToken, nullptr, 1, 2}), false},
        {"text", "d-1", false},
    };
    for (const auto& c : cases) {
        const auto created = read_created(c.answer);
        ASSERT_EQ(created.has_value(), c.readable) << c.what;
        if (created) {
            EXPECT_EQ(created->id, "d-1") << c.what;
            EXPECT_EQ(created->devices.size(), c.devices) << c.what;
        } else {
            EXPECT_EQ(created.error(), "协议错误。") << c.what;
        }
    }
    EXPECT_EQ(read_created(cases[0].answer)->friend_info, friend_info);
}

TEST(FriendDeliveryRecords, UploadsGiveOneTargetPerFile) {
    const auto uploads = read_uploads(
        json::parse(R"({"uploads":[{"url":"https://s/1","headers":{"x-a":"1"}},["https://s/2",null],{"url":"https://s/3"}]})"),
        3);
    ASSERT_TRUE(uploads);
    EXPECT_EQ((*uploads)[0].headers, (std::map<std::string, std::string>{{"x-a", "1"}}));
    EXPECT_EQ((*uploads)[1].url, "https://s/2");
    EXPECT_TRUE((*uploads)[2].headers.empty());
    for (const auto* bad : {R"({"uploads":[{"url":"u"}]})", R"({"uploads":{"url":"u"}})", R"({})",
                            R"({"uploads":[{"url":"u"},{"url":1}]})", R"({"uploads":[{"url":"u"},{"headers":{}}]})",
                            R"({"uploads":[{"url":"u"},{"url":"u","headers":{"a":1}}]})", R"({"uploads":[["u"],["u"]]})"})
        EXPECT_EQ(read_uploads(json::parse(bad), 2), std::unexpected(std::string("协议错误。"))) << bad;
}

TEST(FriendDeliveryRecords, ADownloadListThatDoesNotReadIsEmpty) {
    const auto list = read_downloads(json::parse(
        R"({"downloads":[{"name":"a.txt","url":"https://s/a","size":3},{"name":"b","url":"http://x","size":0,"more":1}]})"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].size, 3u);
    EXPECT_EQ(list[1].url, "http://x");  // the scheme is the download's own check
    for (const auto* bad : {R"({"downloads":[{"name":"a","url":"u","size":-1}]})",
                            R"({"downloads":[{"name":"a","url":"u","size":1.5}]})",
                            R"({"downloads":[{"name":"a","url":"u","size":1},{"url":"u","size":1}]})",
                            R"({"downloads":{}})", R"([])"})
        EXPECT_TRUE(read_downloads(json::parse(bad)).empty()) << bad;
}

}  // namespace
}  // namespace tulv::friends
