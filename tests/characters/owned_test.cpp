#include "characters/owned.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "characters/catalog.h"

namespace tulv::characters::owned {
namespace {

using nlohmann::json;

constexpr std::string_view kA = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kB = "0190a5b2c3d47abc8123456789abcdef";

json element(std::string_view id = kA) {
    return {{"id", id}, {"name", "小雨"}, {"gender", "other"}, {"description", "d"}};
}
std::string one(const std::function<void(json&)>& change) {
    json e = element();
    change(e);
    return json::array({e}).dump();
}
std::string show(const Result<std::vector<character_info::OwnedInfo>>& read) {
    return read ? character_info::write_owned(*read) : "error: " + read.error();
}

TEST(ReadOwned, EntriesWithTheirMeetingOrTheListsText) {
    const std::string protocol = "error: 服务端人物清单协议错误。";
    const std::string invalid = "error: " + std::string(catalog::kInvalid);
    const std::string info = R"({"id":")" + std::string(kA) +
                             R"(","name":"小雨","gender":"other","description":"d","avatarUrl":null,"pictureUrl":null,"idle":null,"ready":false,"asleep":null,"metAt":)";
    const std::string bad_id_twice = "[" + element().dump() + "," + element().dump() + "]";
    struct Case { std::string name; std::string body; std::string want; };
    const Case cases[] = {
        {"empty", "[]", "[]"},
        {"no metAt", one([](json&) {}), "[" + info + "null}]"},
        {"metAt null", one([](json& e) { e["metAt"] = nullptr; }), "[" + info + "null}]"},
        {"metAt zero", one([](json& e) { e["metAt"] = 0; }), "[" + info + "0}]"},
        {"metAt negative", one([](json& e) { e["metAt"] = -7; }), "[" + info + "-7}]"},
        {"metAt with a fraction", one([](json& e) { e["metAt"] = 1.5; }), protocol},
        {"metAt as text", one([](json& e) { e["metAt"] = "1"; }), protocol},
        {"metAt past 64 bits", R"([{"id":"a","name":"a","gender":"male","description":"","metAt":9223372036854775808}])", protocol},
        {"metAt twice", R"([{"id":"a","name":"a","gender":"male","description":"","metAt":1,"metAt":2}])", protocol},
        {"an array element", "[[]]", protocol},
        {"not an array", element().dump(), protocol},
        {"no name", one([](json& e) { e.erase("name"); }), protocol},
        {"room over ftp", one([](json& e) { e["room"] = {{"id", kB}, {"url", "ftp://x"}}; }), invalid},
        {"same id twice", bad_id_twice, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(read_owned(c.body)), c.want);
    }
}

TEST(ReadOwned, ReadyComesFromPortraitOrPicture) {
    const auto ready = [](const std::function<void(json&)>& change) {
        return read_owned(one(change)).value().at(0).info.ready;
    };
    EXPECT_TRUE(ready([](json& e) { e["portrait"] = {{"id", kB}, {"url", "https://p"}}; }));
    EXPECT_TRUE(ready([](json& e) { e["pictureUrl"] = "https://p"; }));
    EXPECT_FALSE(ready([](json& e) { e["avatarUrl"] = "https://p"; }));
    const auto read = read_owned(one([](json& e) {
        e["portrait"] = {{"id", kB}, {"url", "https://p"}};
        e["room"] = {{"id", kB}, {"url", "https://r"}};
        e["idle"] = {{"id", kB}, {"url", "https://i"}};
        e["asleep"] = {{"metAt", 1}, {"sleptDays", 2}, {"asleepAt", 3}};
    }));
    const std::string written = show(read);
    EXPECT_EQ(written.find("portrait"), std::string::npos);
    EXPECT_EQ(written.find("room"), std::string::npos);
    EXPECT_NE(written.find(R"("idle":{"id":")" + std::string(kB) + R"(","url":"https://i"},"ready":true,"asleep":{"metAt":1,"sleptDays":2,"asleepAt":3},"metAt":null)"),
              std::string::npos);
}

}  // namespace
}  // namespace tulv::characters::owned
