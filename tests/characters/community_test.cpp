// The community square's commands: the query bytes they build, the order of
// their checks, and the service's answers passed through, over real
// sockets to the development service's square.
#include "characters/community.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/locale_store.h"
#include "support/dev_service_community.h"
#include "support/signed_in_app.h"

namespace tulv::testing {
namespace {

using characters::community::check_plaza;
using characters::community::plaza_path;
using characters::community::profile_path;
using nlohmann::json;

// "路" (U+8DEF) and a hundred of them.
const std::string kRoad = "\xe8\xb7\xaf";
std::string roads(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += kRoad;
    return out;
}

std::string built(std::string sort, std::optional<std::string> gender, std::string query,
                  std::optional<std::string> cursor, std::string_view locale = "zh-CN") {
    auto filter = check_plaza(std::move(sort), std::move(gender), query, std::move(cursor));
    return filter ? plaza_path(locale, *filter) : "error: " + filter.error();
}

TEST(CommunityQuery, ListPathBytesOrRefusal) {
    const std::string base = "/api/community/characters?locale=zh-CN&sort=";
    const std::string bad = "error: 广场的排序或性别筛选无效。";
    const std::string too_long = "error: 搜索词最多 100 字。";
    struct Case {
        std::string name, sort;
        std::optional<std::string> gender;
        std::string query;
        std::optional<std::string> cursor;
        std::string want;
    };
    const Case cases[] = {
        {"first page, all", "new", std::nullopt, "", std::nullopt, base + "new&limit=20"},
        {"hot, female, one character between blanks", "hot", "female", " " + kRoad + " ", std::nullopt,
         base + "hot&limit=20&gender=female&q=%E8%B7%AF"},
        {"cursor with a space and an ampersand", "new", std::nullopt, "", "a b&c=d",
         base + "new&limit=20&cursor=a+b%26c%3Dd"},
        {"empty cursor is still a pair", "new", "male", "", "", base + "new&limit=20&gender=male&cursor="},
        {"blanks only send no q", "new", std::nullopt, " \t\u3000 ", std::nullopt, base + "new&limit=20"},
        {"words keep *-._ and encode the rest", "new", "other", "a~b*c-d.e_f+g/h", "x",
         base + "new&limit=20&gender=other&q=a%7Eb*c-d.e_f%2Bg%2Fh&cursor=x"},
        {"inner space as plus, ends trimmed", "new", std::nullopt, "  雨 天  ", std::nullopt,
         base + "new&limit=20&q=%E9%9B%A8+%E5%A4%A9"},
        {"100 characters with blanks around", "new", std::nullopt, "  " + roads(100) + " ", std::nullopt,
         base + "new&limit=20&q=" + [] {
             std::string q;
             for (int i = 0; i < 100; ++i) q += "%E8%B7%AF";
             return q;
         }()},
        {"101 characters", "new", std::nullopt, roads(101), std::nullopt, too_long},
        {"sort with a capital", "New", std::nullopt, "", std::nullopt, bad},
        {"sort HOT", "HOT", std::nullopt, "", std::nullopt, bad},
        {"empty gender", "new", "", "", std::nullopt, bad},
        {"gender with a capital", "new", "Female", "", std::nullopt, bad},
        {"sort error wins over gender and length", "top", "x", roads(101), std::nullopt, bad},
        {"gender error wins over length", "hot", "x", roads(101), std::nullopt, bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(built(c.sort, c.gender, c.query, c.cursor), c.want);
    }
}

TEST(CommunityQuery, ProfilePathCarriesOnlyTheLocale) {
    EXPECT_EQ(profile_path("zh-CN", kDevRain), "/api/community/characters/" + std::string(kDevRain) + "?locale=zh-CN");
    EXPECT_EQ(profile_path("en", kDevAsh), "/api/community/characters/" + std::string(kDevAsh) + "?locale=en");
}

// A signed-in program before a development service with the square.
struct CommunityCommands : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        square = std::make_unique<DevCommunity>(add_community_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), nullptr, give_media_client);
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    // The square requests the service saw, as their targets.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/community")) out.push_back(r.target);
        return out;
    }
    json answer(std::string window, std::string command, json args) {
        const auto got = program->invoke(std::move(window), std::move(command), std::move(args));
        EXPECT_TRUE(got.starts_with("ok ")) << got;
        return got.starts_with("ok ") ? json::parse(got.substr(3)) : json();
    }
    void set_locale(std::optional<std::string> tag) {
        auto locale = app->core().catalogue.state.locale.lock();
        ASSERT_TRUE(locale);
        **locale = std::move(tag);
    }
    std::unique_ptr<DevCommunity> square;
};

TEST_F(CommunityCommands, PagesOfTheSquareComeAsTheServiceAnswered) {
    const json first = answer("game", "community_plaza", {{"sort", "new"}, {"gender", nullptr}, {"query", ""}, {"cursor", nullptr}});
    ASSERT_EQ(first["items"].size(), 20u);
    ASSERT_TRUE(first["nextCursor"].is_string());
    // Newest first: the catalogue's three lead.
    EXPECT_EQ(first["items"][0]["id"], kDevStar);
    const json second = answer("onboarding", "community_plaza",
                               {{"sort", "new"}, {"query", ""}, {"cursor", first["nextCursor"]}});
    EXPECT_EQ(second["items"].size(), kDevSquareSize - 20);
    EXPECT_TRUE(second["nextCursor"].is_null());
    const json rain = answer("game", "community_plaza", {{"sort", "hot"}, {"gender", "female"}, {"query", " 小雨 "}});
    ASSERT_EQ(rain["items"].size(), 1u);
    EXPECT_EQ(rain["items"][0]["creator"], "雨季工作室");
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "/api/community/characters?locale=zh&sort=new&limit=20",
                          "/api/community/characters?locale=zh&sort=new&limit=20&cursor=" +
                              first["nextCursor"].get<std::string>(),
                          "/api/community/characters?locale=zh&sort=hot&limit=20&gender=female&q=%E5%B0%8F%E9%9B%A8",
                      }));
}

TEST_F(CommunityCommands, ProfileComesAsTheServiceAnswered) {
    const json profile = answer("game", "community_profile", {{"character", kDevRain}});
    EXPECT_EQ(profile["name"], "小雨");
    EXPECT_EQ(profile["firstMes"], "今天也下雨了呢，你带伞了吗？");
    EXPECT_EQ(profile["mine"], false);
    set_locale("en");
    EXPECT_EQ(answer("onboarding", "community_profile", {{"character", kDevRain}})["name"], "Rain");
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "/api/community/characters/" + std::string(kDevRain) + "?locale=zh",
                          "/api/community/characters/" + std::string(kDevRain) + "?locale=en",
                      }));
}

TEST_F(CommunityCommands, RefusalsComeInOrderAndSendNothing) {
    const std::string not_this_window = "error 这个窗口不能调用。";
    const std::string bad_filter = "error 广场的排序或性别筛选无效。";
    const std::string bad_id = "error 人物 ID 无效。";
    struct Case {
        std::string name, window, command;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"pet window before a bad sort", "pet", "community_plaza", {{"sort", "Top"}, {"query", ""}}, not_this_window},
        {"chat window before a bad id", "chat", "community_profile", {{"character", "x"}}, not_this_window},
        {"bad sort", "game", "community_plaza", {{"sort", "NEW"}, {"query", ""}}, bad_filter},
        {"empty gender", "game", "community_plaza", {{"sort", "new"}, {"gender", ""}, {"query", ""}}, bad_filter},
        {"long search", "onboarding", "community_plaza", {{"sort", "new"}, {"query", roads(101)}},
         "error 搜索词最多 100 字。"},
        {"upper-case id", "game", "community_profile", {{"character", "0193C0DE0A0170008000000000000001"}}, bad_id},
        {"id with a slash", "game", "community_profile", {{"character", "../account"}}, bad_id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.want);
    }
    // Without sort or query the invoke layer refuses before any check.
    EXPECT_TRUE(program->invoke("game", "community_plaza", {{"sort", "new"}}).starts_with("error "));
    EXPECT_TRUE(program->invoke("game", "community_profile", json::object()).starts_with("error "));
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(CommunityCommands, LocaleIsReadAfterTheFilterButBeforeTheId) {
    set_locale(std::nullopt);
    const std::string unset = "error 玩家语言尚未设置。";
    EXPECT_EQ(program->invoke("game", "community_plaza", {{"sort", "top"}, {"query", ""}}),
              "error 广场的排序或性别筛选无效。");
    EXPECT_EQ(program->invoke("game", "community_plaza", {{"sort", "new"}, {"query", ""}}), unset);
    EXPECT_EQ(program->invoke("game", "community_profile", {{"character", "bad"}}), unset);
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(CommunityCommands, ServiceRefusalsAnswerTheirCode) {
    const json first = answer("game", "community_plaza", {{"sort", "new"}, {"query", ""}});
    square->expire_cursors();
    EXPECT_EQ(program->invoke("game", "community_plaza", {{"sort", "new"}, {"query", ""}, {"cursor", first["nextCursor"]}}),
              "error invalid_cursor");
    EXPECT_EQ(program->invoke("game", "community_plaza", {{"sort", "new"}, {"query", ""}, {"cursor", "a b&c"}}),
              "error invalid_cursor");
    EXPECT_EQ(program->invoke("game", "community_profile", {{"character", "0193c0de0a0170008000000000000009"}}),
              "error character_not_found");
    // Published later, a character is the newest on the square and in its profile.
    square->list({{"id", "0193c0de0e0170008000000000000001"}, {"name", "新人"}, {"gender", "female"}, {"owner", ""}});
    const json page = answer("game", "community_plaza", {{"sort", "new"}, {"query", ""}});
    EXPECT_EQ(page["items"][0]["name"], "新人");
    EXPECT_EQ(answer("game", "community_profile", {{"character", "0193c0de0e0170008000000000000001"}})["mine"], true);
}

}  // namespace
}  // namespace tulv::testing
