#include "shell/protocol_response.h"

#include <gtest/gtest.h>

namespace tulv::shell {
namespace {

std::string show(const std::optional<ByteRange>& r) {
    return r ? std::to_string(r->start) + "-" + std::to_string(r->end) : "none";
}

std::string show_headers(const ProtocolResponse& a) {
    std::string out;
    for (const auto& h : a.headers) out += h.name + ": " + h.value + "\n";
    return out;
}

TEST(ParseRangeHeader, ResolvesSingleRangesAgainstTheLength) {
    struct Case {
        std::string_view value;
        std::uint64_t length;
        std::string want;
    };
    const Case cases[] = {
        {"bytes=0-4", 10, "0-4"},
        {"bytes=2-", 10, "2-9"},
        {"bytes=-3", 10, "7-9"},
        {"bytes=-30", 10, "0-9"},
        {"bytes=4-100", 10, "4-9"},
        {"bytes=0-", 10, "0-9"},
        {"bytes=+1-+2", 10, "1-2"},
        {"bytes=9-9", 10, "9-9"},
        {"bytes=0-4,6-7", 10, "none"},
        {"bytes=10-", 10, "none"},
        {"bytes=5-3", 10, "none"},
        {"bytes= 0-4", 10, "none"},
        {"Bytes=0-4", 10, "none"},
        {"bytes=-0", 10, "none"},
        {"bytes=-", 10, "none"},
        {"bytes=04", 10, "none"},
        {"items=0-4", 10, "none"},
        {"bytes=0-4", 0, "none"},
        {"bytes=-3", 0, "none"},
        {"bytes=18446744073709551616-", 10, "none"},
        {"bytes=1x-2", 10, "none"},
        {"bytes=0-18446744073709551615", 10, "0-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + std::to_string(c.length));
        EXPECT_EQ(show(parse_range_header(c.value, c.length)), c.want);
    }
}

TEST(ProtocolResponse, CommonHeadersComeFirstAndExtrasAreAppended) {
    auto error = protocol_text_error(404, "找不到。");
    EXPECT_EQ(error.status, 404);
    EXPECT_EQ(show_headers(error),
              "Access-Control-Allow-Origin: tulv://localhost\nCache-Control: no-store\nContent-Type: text/plain\n");
    EXPECT_EQ(error.body, "找不到。");

    auto twice = protocol_response(200, {{"Cache-Control", "public, max-age=31536000, immutable"}}, "x");
    EXPECT_EQ(show_headers(twice), "Access-Control-Allow-Origin: tulv://localhost\nCache-Control: no-store\n"
                                   "Cache-Control: public, max-age=31536000, immutable\n");

    // What HTTP cannot carry gives the empty answer.
    auto bad = protocol_response(200, {{"Bad Name", "v"}}, "body");
    EXPECT_EQ(bad.status, 200);
    EXPECT_TRUE(bad.headers.empty());
    EXPECT_TRUE(bad.body.empty());
    EXPECT_TRUE(protocol_response(70, {}, "x").headers.empty());
    EXPECT_TRUE(protocol_response(200, {{"X", "a\r\nInjected: 1"}}, "x").headers.empty());
}

TEST(ProtocolResponse, RangeAnswers) {
    auto refused = range_not_satisfiable(1234);
    EXPECT_EQ(refused.status, 416);
    EXPECT_EQ(refused.header("Content-Range"), "bytes */1234");
    EXPECT_EQ(refused.header("Content-Type"), "text/plain");
    EXPECT_TRUE(refused.body.empty());

    auto partial = range_response(206, "video/mp4", PartialMarker{5, 9, 100}, "abcde");
    EXPECT_EQ(show_headers(partial), "Access-Control-Allow-Origin: tulv://localhost\nCache-Control: no-store\n"
                                     "Content-Type: video/mp4\nAccept-Ranges: bytes\nContent-Range: bytes 5-9/100\n");
}

TEST(WebAssetRangeHook, EditsOnlyWholeAnswersWithABody) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::optional<std::string> range;
        std::uint16_t want_status;
        std::string want_body;
        std::optional<std::string> want_content_range;
    };
    const Case cases[] = {
        {200, "0123456789", std::nullopt, 200, "0123456789", std::nullopt},
        {200, "0123456789", "bytes=0-0", 206, "0", "bytes 0-0/10"},
        {200, "0123456789", "bytes=-3", 206, "789", "bytes 7-9/10"},
        {200, "0123456789", "bytes=x", 416, "", "bytes */10"},
        {200, "0123456789", "bytes=10-", 416, "", "bytes */10"},
        {200, "0123456789", "bytes=0-1\x01", 200, "0123456789", std::nullopt},
        {404, "missing", "bytes=0-0", 404, "missing", std::nullopt},
        {200, "", "bytes=0-0", 200, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("(none)") + " on " + std::to_string(c.status));
        auto answer = protocol_response(c.status, {{"Content-Type", "text/css"}}, c.body);
        web_asset_range_hook(c.range, answer);
        EXPECT_EQ(answer.status, c.want_status);
        EXPECT_EQ(answer.body, c.want_body);
        EXPECT_EQ(answer.header("Content-Range"), c.want_content_range);
        EXPECT_EQ(answer.header("Content-Type"), "text/css");
        if (c.status == 200 && !c.body.empty()) {
            EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
        }
    }
}

}  // namespace
}  // namespace tulv::shell
