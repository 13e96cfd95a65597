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
        {200, R"({"version":"1.0.1","url":"https://x/a.zip","signature":"s","urgent":null})",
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

TEST(ReleaseVersion, AcceptsDottedNumbersOnly) {
    struct Case {
        std::string version;
        bool valid;
    };
    const Case cases[] = {
        {"1.0.1", true},  {"2", true},        {"10.20.300", true}, {"01.0", true},
        // A word would name a folder beside the versions, or the link itself.
        {"current", false}, {"2.0.0-rc.1", false}, {"1.0+b5", false}, {"", false},
        {"1.0 1", false},   {"1_0", false},        {"1.0.1é", false}, {"../x", false},
        {"1.0/1", false},   {"1.0\n", false},      {"..", false},     {".1", false},
        {"1.", false},      {"1..2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(valid_release_version(c.version), c.valid);
    }
}

TEST(ReleaseVersion, IsNewerOnlyByItsNumbersPartByPart) {
    struct Case {
        std::string offered;
        std::string running;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.1", "1.0.0", true},
        {"1.0.0", "1.0.0", false},
        {"0.9.0", "1.0.0", false},
        // As numbers, not as text.
        {"1.10.0", "1.9.0", true},
        {"1.9.0", "1.10.0", false},
        {"10.0", "9.99.99", true},
        // A missing part is 0, leading zeros count for nothing.
        {"1.0", "1.0.0", false},
        {"1.0.0.1", "1.0", true},
        {"1.01", "1.1", false},
        {"1.0.00000000000000000000001", "1.0.0", true},
        {"99999999999999999999.0", "99999999999999999998.9", true},
        // Not a version at all: never newer.
        {"current", "1.0.0", false},
        {"2.0.0-rc.1", "1.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered + " over " + c.running);
        EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer);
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
