#include "components/release.h"

#include <gtest/gtest.h>

#include "components/update_staging.h"

namespace tulv::components {
namespace {

std::string shown(const Result<std::optional<Release>>& answer) {
    if (!answer) return "error: " + answer.error();
    if (!*answer) return "none";
    const auto& r = **answer;
    return r.version + " " + r.url + " " + r.signature + (r.urgent ? " urgent" : " normal");
}

TEST(ReleaseAnswer, ReadsTheDocumentAndJudgesUrgencyByTheJsonTrueOnly) {
    struct Case {
        unsigned status;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {204, "", "none"},
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","urgent":true})",
         "1.0.1 https://x/a.zip s urgent"},
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","urgent":"true"})",
         "1.0.1 https://x/a.zip s normal"},
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","urgent":1})",
         "1.0.1 https://x/a.zip s normal"},
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","urgent":false})",
         "1.0.1 https://x/a.zip s normal"},
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","notes":{"a":1}})",
         "1.0.1 https://x/a.zip s normal"},
        // Judged later, where the failure names the version.
        {200, R"({"version":"1 0","url":"u","signature":"s"})", "1 0 u s normal"},
        {200, R"({"version":"1.0.1","url":"u"})", "error: 更新信息格式无效。"},
        {200, R"({"version":1,"url":"u","signature":"s"})", "error: 更新信息格式无效。"},
        {200, R"({"version":"1","version":"2","url":"u","signature":"s"})", "error: 更新信息格式无效。"},
        {200, "[]", "error: 更新信息格式无效。"},
        {500, "", "error: 检查更新失败（HTTP 500）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(shown(read_release_answer(c.status, c.body)), c.want);
    }
}

TEST(ReleaseVersion, AcceptsAsciiLettersDigitsDotPlusAndHyphenOnly) {
    struct Case {
        std::string version;
        bool valid;
    };
    const Case cases[] = {
        {"1.0.1", true},      {"2.0.0-rc.1+build5", true}, {"A-z.9", true}, {"", false},
        {"1.0 1", false},     {"1_0", false},              {"1.0.1é", false}, {"../x", false},
        {"1.0/1", false},     {"1.0\n", false},           {"..", false},    {".1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(valid_release_version(c.version), c.valid);
    }
}

TEST(ReleaseEndpoint, KeepsItsPlaceholdersUntilFilled) {
    const auto endpoint = release_endpoint("http://127.0.0.1:9", "0190aaaa");
    EXPECT_EQ(endpoint,
              "http://127.0.0.1:9/api/desktop/releases/{{target}}-{{arch}}?device=0190aaaa&version={{current_version}}");
    EXPECT_EQ(fill_release_endpoint(endpoint, "linux", "x86_64", "1.0.0"),
              "http://127.0.0.1:9/api/desktop/releases/linux-x86_64?device=0190aaaa&version=1.0.0");
}

TEST(ReleaseDigest, IsTheLastSegmentsSixtyFourHexDigitsLowerCased) {
    const std::string lower(64, 'a');
    const std::string upper = "ABCDEF" + std::string(58, '0');
    struct Case {
        std::string url;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"https://x/r/" + lower + ".zip", lower},
        {"https://x/r/" + upper + ".zip", "abcdef" + std::string(58, '0')},
        {"https://x/r/" + lower + ".zip?token=1", lower},
        {"https://x/r/tulv-1.0.1.zip", std::nullopt},
        {"https://x/r/" + lower + ".exe", std::nullopt},
        {"https://x/r/" + lower.substr(1) + ".zip", std::nullopt},
        {"https://x/r/" + std::string(63, 'a') + "g.zip", std::nullopt},
        {"https://x/" + lower + ".zip/other", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(expected_release_digest(c.url), c.want);
    }
}

TEST(UpdatePercent, IsWholeAndSaturates) {
    EXPECT_EQ(update_percent(0, 200), 0);
    EXPECT_EQ(update_percent(199, 200), 99);
    EXPECT_EQ(update_percent(200, 200), 100);
    EXPECT_EQ(update_percent(400, 200), 100);
    EXPECT_EQ(update_percent(5, 0), 0);
}

}  // namespace
}  // namespace tulv::components
