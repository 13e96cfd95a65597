// The profile and name saves' own rules, without a service: which wants pass,
// the request body, and how each answer of the service is read.
#include "account/profile_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log/logger.h"
#include "support/test_helpers.h"

namespace tulv::account::profile_saves {
namespace {

using nlohmann::json;

std::string shown(const Result<std::optional<std::string>>& r) {
    if (!r) return "error: " + r.error();
    return *r ? "saved: " + **r : "saved: none";
}

Basics basics() { return {"小满", "1998-04-12", Gender::male, Gender::female}; }

TEST(ProfileAnswers, WantsPassOnlyNonEmptyAndStrictlyInOrder) {
    using enum Want;
    struct Case {
        std::vector<Want> wants;
        bool ok;
    };
    const Case cases[] = {
        {{company, curious}, true},
        {{company, romance, flirt, growth, curious}, true},
        {{romance, company}, false},
        {{company, company}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        const auto r = check_wants(c.wants);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error(), kWantsRefused);
        }
    }
}

TEST(ProfileAnswers, BodyWritesMembersInKeyOrderAndWantsOnlyWhenGiven) {
    EXPECT_EQ(profile_body(basics(), "", std::nullopt),
              R"({"birthDate":"1998-04-12","familyName":"","gender":"male","nickname":"小满","partnerGender":"female"})");
    Basics either = basics();
    either.partner_gender.reset();
    EXPECT_EQ(profile_body(either, "林", std::vector{Want::growth}),
              R"({"birthDate":"1998-04-12","familyName":"林","gender":"male","nickname":"小满","partnerGender":null,"wants":["growth"]})");
}

TEST(ProfileAnswers, ProfileAnswersAreReadByStatusShapeAndEcho) {
    const json echo{{"nickname", "小满"}, {"birthDate", "1998-04-12"}, {"gender", "male"}, {"partnerGender", "female"}};
    const auto with = [&](const char* key, json value) {
        json j = echo;
        j[key] = std::move(value);
        return j.dump();
    };
    struct Case {
        const char* name;
        unsigned status;
        std::string body;
        std::string family;
        std::string want;
    };
    const Case cases[] = {
        {"saved", 200, with("familyName", "林"), "林", "saved: 林"},
        {"no family name matches empty", 200, echo.dump(), "", "saved: none"},
        {"null family name for a name", 200, with("familyName", nullptr), "林", "error: 账号服务保存的个人资料与本次填写不一致。"},
        {"other nickname", 200, with("nickname", "大满"), "", "error: 账号服务保存的个人资料与本次填写不一致。"},
        {"unknown gender", 200, with("gender", "robot"), "", "error: 账号服务返回了无效的个人资料。"},
        {"not json", 200, "<html>", "", "error: 账号服务返回了无效的个人资料。"},
        {"saved under age", 200, with("birthDate", "2020-01-01"), "", "error: Tulv 只面向年满 18 岁的玩家。"},
        {"401", 401, "", "", "error: 账号登录已过期，请重新登录。"},
        {"403", 403, "", "", "error: 账号登录已过期，请重新登录。"},
        {"422", 422, "", "", "error: 个人资料不符合账号服务要求，请检查称呼、生日与性别。"},
        {"404", 404, "", "", "error: 账号服务未能保存个人资料（HTTP 404）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(read_profile_answer(c.status, c.body, basics(), c.family)), c.want);
    }
}

TEST(ProfileAnswers, NameAnswersHoldExactlyTheName) {
    struct Case {
        unsigned status;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {200, R"({"name":"阿雨"})", "ok"},
        {200, R"({"name":"阿雨","id":"x"})", "error: 账号服务返回了无效的人物名字。"},
        {200, R"({"name":"阿雨 "})", "error: 账号服务保存的人物名字与本次填写不一致。"},
        {200, R"([])", "error: 账号服务返回了无效的人物名字。"},
        {403, "", "error: 账号登录已过期，请重新登录。"},
        {404, "", "error: 这个人物已经不在了，请重新选择。"},
        {422, "", "error: 名字不符合要求：1–40 个字。"},
        {500, "", "error: 账号服务未能保存人物名字（HTTP 500）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = read_name_answer(c.status, c.body, "阿雨");
        EXPECT_EQ(r ? std::string("ok") : "error: " + r.error(), c.want);
    }
}

// The player sees the sentence; the log keeps what the reader refused.
TEST(ProfileAnswers, UnreadableAnswersKeepTheReasonInTheLog) {
    struct Case {
        bool profile;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {true, R"({"nickname":"小满","birthDate":"1998-04-12"})", "profile_saved: gender: missing"},
        {true, R"({"nickname":"小满","birthDate":"1998-04-12","gender":"robot"})", "profile_saved: gender: expected a gender"},
        {true, R"({"nickname":"小满","birthDate":"1998-04-12","gender":"male","familyName":3})",
         "profile_saved: familyName: expected null or a string"},
        {false, R"({"name":"阿雨","id":"x"})", "character_name_saved: expected the name alone"},
        {false, R"({"name":7})", "character_name_saved: name: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const testing::ProcessLogTail tail;
        const bool read = c.profile ? read_profile_answer(200, c.body, basics(), "").has_value()
                                    : read_name_answer(200, c.body, "阿雨").has_value();
        EXPECT_FALSE(read);
        EXPECT_EQ(tail.unreadable_json(), std::vector<std::string>{c.want});
    }
}

TEST(ProfileAnswers, BondReadsFromTextOrOneNullMemberObject) {
    struct Case {
        json value;
        std::string want;
    };
    const Case cases[] = {
        {"friend", "friend"},
        {json::object({{"romance", nullptr}}), "romance"},
        {"Romance", "error"},
        {json::object({{"romance", nullptr}, {"friend", nullptr}}), "error"},
        {3, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto r = read_bond(c.value);
        EXPECT_EQ(r ? std::string(bond_text(*r)) : "error", c.want);
    }
}

}  // namespace
}  // namespace tulv::account::profile_saves
