#include "account/account_record.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include "base/ids.h"

namespace tulv::account {
namespace {

using nlohmann::json;
using testing::show;

constexpr const char* kAccountId = "0190f3a2b4c57d1e8f9a0b1c2d3e4f50";

json valid_account() {
    return json{{"id", kAccountId},
                {"displayName", "Mei"},
                {"nickname", "小梅"},
                {"familyName", nullptr},
                {"birthDate", "1996-05-04"},
                {"gender", "female"},
                {"partnerGender", "male"},
                {"currentCharacterId", "char-1"},
                {"questionnaire", {{"q2", {"b"}}, {"q1", {"a", "c"}}}},
                {"contentLevel", 1},
                {"contentLevelMax", 2}};
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string show_read(const Result<Account>& account) { return account ? "ok" : "unreadable"; }

TEST(AccountReader, ReadsStrictlyAndRefusesWhatIsNotTheRecord) {
    const std::string good = valid_account().dump();
    auto with = [](std::string_view key, std::string_view raw) {
        // The valid record with one member's JSON replaced by raw text.
        json base = valid_account();
        base.erase(std::string(key));
        std::string text = base.dump();
        text.insert(1, "\"" + std::string(key) + "\":" + std::string(raw) + ",");
        return text;
    };
    auto without = [](std::string_view key) {
        json base = valid_account();
        base.erase(std::string(key));
        return base.dump();
    };
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"valid", good, "ok"},
        {"white space around", " \n" + good + "\t ", "ok"},
        {"extra members ignored", with("extra", R"({"any":[1,null]})"), "ok"},
        {"optional members absent", without("nickname"), "ok"},
        {"empty questionnaire", with("questionnaire", "{}"), "ok"},
        {"empty answer list", with("questionnaire", R"({"q":[]})"), "ok"},
        {"level 255", with("contentLevel", "255"), "ok"},
        {"trailing text", good + " {}", "unreadable"},
        {"not an object", "[" + good + "]", "unreadable"},
        {"duplicate key", "{\"id\":\"x\"," + good.substr(1), "unreadable"},
        {"duplicate key inside questionnaire", with("questionnaire", R"({"q":["a"],"q":["b"]})"), "unreadable"},
        {"no id", without("id"), "unreadable"},
        {"no displayName", without("displayName"), "unreadable"},
        {"no questionnaire", without("questionnaire"), "unreadable"},
        {"questionnaire null", with("questionnaire", "null"), "unreadable"},
        {"questionnaire answer null", with("questionnaire", R"({"q":null})"), "unreadable"},
        {"questionnaire null inside", with("questionnaire", R"({"q":["a",null]})"), "unreadable"},
        {"questionnaire number inside", with("questionnaire", R"({"q":[1]})"), "unreadable"},
        {"no contentLevel", without("contentLevel"), "unreadable"},
        {"no contentLevelMax", without("contentLevelMax"), "unreadable"},
        {"level -1", with("contentLevel", "-1"), "unreadable"},
        {"level -0", with("contentLevel", "-0"), "unreadable"},
        {"level 1.5", with("contentLevel", "1.5"), "unreadable"},
        {"level 1.0", with("contentLevel", "1.0"), "unreadable"},
        {"level 1e0", with("contentLevel", "1e0"), "unreadable"},
        {"level 256", with("contentLevel", "256"), "unreadable"},
        {"level null", with("contentLevel", "null"), "unreadable"},
        {"level as text", with("contentLevel", "\"1\""), "unreadable"},
        {"max 256", with("contentLevelMax", "256"), "unreadable"},
        {"unknown gender", with("gender", "\"unknown\""), "unreadable"},
        {"gender in capitals", with("partnerGender", "\"Female\""), "unreadable"},
        {"id a number", with("id", "7"), "unreadable"},
        {"nickname a number", with("nickname", "7"), "unreadable"},
        {"displayName null", with("displayName", "null"), "unreadable"},
        {"keys compared with their case", with("ContentLevel", "1"), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show_read(read_account_text(c.text)), c.want) << c.text;
    }
}

TEST(AccountChecks, RefuseWhatTheServiceMustNotSend) {
    using std::chrono::day;
    using std::chrono::month;
    using std::chrono::year;
    const CivilDate today{year(2026), month(12), day(13)};
    const CivilDate feb_28_common{year(2026), month(2), day(28)};
    const CivilDate mar_1_common{year(2026), month(3), day(1)};
    auto changed = [](std::initializer_list<std::pair<const char*, json>> changes) {
        json account = valid_account();
        for (const auto& [key, value] : changes) {
            if (value.is_discarded()) {
                account.erase(key);
            } else {
                account[key] = value;
            }
        }
        return account;
    };
    const json absent = json(json::value_t::discarded);
    const std::string ok = "ok";
    const std::string invalid = "error: " + std::string(kInvalidAccount);
    const std::string bad_date = "error: " + std::string(kBadBirthDate);
    const std::string future = "error: " + std::string(kBirthDateInFuture);
    const std::string under_age = "error: " + std::string(kUnderAge);
    const std::string partner = "error: " + std::string(kBadPartnerGender);
    const std::string name = "error: " + std::string(kDisplayNameError);
    struct Case {
        std::string name;
        json record;
        CivilDate today;
        std::string want;
    };
    const Case cases[] = {
        {"valid", valid_account(), today, ok},
        {"id in upper case", changed({{"id", "0190F3A2B4C57D1E8F9A0B1C2D3E4F50"}}), today, invalid},
        {"id with hyphens", changed({{"id", "0190f3a2-b4c5-7d1e-8f9a-0b1c2d3e4f50"}}), today, invalid},
        {"id of version 4", changed({{"id", "0190f3a2b4c54d1e8f9a0b1c2d3e4f50"}}), today, invalid},
        {"character empty", changed({{"currentCharacterId", ""}}), today, invalid},
        {"character blank", changed({{"currentCharacterId", " \t"}}), today, invalid},
        {"character null", changed({{"currentCharacterId", nullptr}}), today, ok},
        {"character absent", changed({{"currentCharacterId", absent}}), today, ok},
        {"level 2 of 2", changed({{"contentLevel", 2}, {"contentLevelMax", 2}}), today, ok},
        {"max 3", changed({{"contentLevel", 0}, {"contentLevelMax", 3}}), today, invalid},
        {"level above max", changed({{"contentLevel", 1}, {"contentLevelMax", 0}}), today, invalid},
        {"exactly 18", changed({{"birthDate", "2008-12-13"}}), today, ok},
        {"18 tomorrow", changed({{"birthDate", "2008-12-14"}}), today, under_age},
        {"born today", changed({{"birthDate", "2026-12-13"}}), today, under_age},
        {"born tomorrow", changed({{"birthDate", "2026-12-14"}}), today, future},
        {"29 Feb on 28 Feb of a common year", changed({{"birthDate", "2008-02-29"}}), feb_28_common, under_age},
        {"29 Feb on 1 Mar of a common year", changed({{"birthDate", "2008-02-29"}}), mar_1_common, ok},
        {"age 120", changed({{"birthDate", "1906-12-13"}}), today, ok},
        {"age 121", changed({{"birthDate", "1905-12-13"}}), today, bad_date},
        {"30 February", changed({{"birthDate", "2000-02-30"}}), today, bad_date},
        {"one-digit month", changed({{"birthDate", "2000-1-15"}}), today, bad_date},
        {"time after the day", changed({{"birthDate", "2000-01-15T00:00"}}), today, bad_date},
        {"not a date", changed({{"birthDate", "soon"}}), today, bad_date},
        {"partner other", changed({{"partnerGender", "other"}}), today, partner},
        {"partner either", changed({{"partnerGender", nullptr}}), today, ok},
        {"gender other", changed({{"gender", "other"}}), today, ok},
        {"no nickname: basics unchecked",
         changed({{"nickname", absent}, {"birthDate", "soon"}, {"partnerGender", "other"}}), today, ok},
        {"no gender: basics unchecked", changed({{"gender", nullptr}, {"birthDate", "2026-12-14"}}), today, ok},
        {"nickname of 40", changed({{"nickname", repeat("梅", 40)}}), today, ok},
        {"nickname of 41", changed({{"nickname", repeat("梅", 41)}}), today, name},
        {"nickname with a trailing blank", changed({{"nickname", "Mei "}}), today, name},
        {"nickname checked before the date", changed({{"nickname", ""}, {"birthDate", "soon"}}), today, name},
        {"unreadable: fraction", changed({{"contentLevel", 1.5}}), today, invalid},
        {"unreadable: negative", changed({{"contentLevelMax", -1}}), today, invalid},
        {"unreadable: above 255", changed({{"contentLevelMax", 256}}), today, invalid},
        {"unreadable: no questionnaire", changed({{"questionnaire", absent}}), today, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = parse_account_record(c.record, c.today);
        EXPECT_EQ(account ? "ok" : "error: " + account.error(), c.want);
    }
}

TEST(AccountChecks, BasicsOnTheirOwn) {
    const CivilDate today{std::chrono::year(2026), std::chrono::month(12), std::chrono::day(13)};
    EXPECT_EQ(show(check_profile_basics({"Mei", "2000-01-01", Gender::male, Gender::female}, today)), "ok");
    EXPECT_EQ(show(check_profile_basics({"Mei", "2000-01-01", Gender::male, Gender::other}, today)),
              "error: " + std::string(kBadPartnerGender));
}

TEST(AccountWriter, WritesEveryMemberInRecordOrderAndReadsBack) {
    Account bare;
    bare.id = kAccountId;
    bare.display_name = "Mei";
    EXPECT_EQ(write_account(bare),
              std::string(R"({"id":")") + kAccountId +
                  R"(","displayName":"Mei","nickname":null,"familyName":null,"birthDate":null,"gender":null,)"
                  R"("partnerGender":null,"currentCharacterId":null,"questionnaire":{},"contentLevel":0,"contentLevelMax":0})");

    // The service's order of questions does not matter: keys come out sorted.
    const auto full = read_account_text(R"({"questionnaire":{"zeta":["z"],"alpha":["a","b"],"Beta":[]},"id":")" +
                                        std::string(kAccountId) +
                                        R"(","displayName":"Mei \"M\"","nickname":"小梅","familyName":"Li",)"
                                        R"("birthDate":"1996-05-04","gender":"female","partnerGender":null,)"
                                        R"("currentCharacterId":"c1","contentLevel":1,"contentLevelMax":2})");
    ASSERT_TRUE(full) << full.error();
    const std::string written = write_account(*full);
    EXPECT_EQ(written, std::string(R"({"id":")") + kAccountId +
                           R"(","displayName":"Mei \"M\"","nickname":"小梅","familyName":"Li","birthDate":"1996-05-04",)"
                           R"("gender":"female","partnerGender":null,"currentCharacterId":"c1",)"
                           R"("questionnaire":{"Beta":[],"alpha":["a","b"],"zeta":["z"]},"contentLevel":1,"contentLevelMax":2})");
    const auto again = read_account_text(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *full);
    EXPECT_EQ(write_content_level(1, 2), R"({"level":1,"max":2})");
}

}  // namespace
}  // namespace tulv::account
