#include "net/request_signature.h"

#include <gtest/gtest.h>

#include "net/http_client.h"

namespace tulv::net::request_signature {
namespace {

net::Request request_with(std::string url, std::optional<std::string> authorization) {
    net::Request r;
    r.method = net::Method::get;
    r.url = std::move(url);
    if (authorization) r.headers.emplace_back("Authorization", *authorization);
    return r;
}

TEST(Signature, OnlyBearerRequestsAreSigned) {
    struct Case {
        std::optional<std::string> authorization;
        bool signed_;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"bearer abc", false},
        {"Basic dXNlcjpwYXNz", false},
        {"Bearer abc\x7f", false},
        {"Bearer abc", true},
        {"Bearer ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization.value_or("<none>"));
        auto r = request_with("https://h/api/x", c.authorization);
        sign_request(r, 0);
        EXPECT_EQ(net::find_header(r.headers, "x-tulv-client") != nullptr, c.signed_);
        EXPECT_EQ(net::find_header(r.headers, "x-tulv-time") != nullptr, c.signed_);
        EXPECT_EQ(net::find_header(r.headers, "x-tulv-sign") != nullptr, c.signed_);
    }
}

TEST(Signature, TextToSignTakesPathAndQueryAsWritten) {
    struct Case {
        std::string url;
        std::string token;
        std::string want;
    };
    const Case cases[] = {
        {"https://h/api/a%2Fb?x=%20y&z=1#frag", "t", "GET\n/api/a%2Fb\nx=%20y&z=1\n100\nt"},
        {"https://h/api/a", "t", "GET\n/api/a\n\n100\nt"},
        {"https://h", "t", "GET\n/\n\n100\nt"},
        {"https://h/?", "", "GET\n/\n\n100\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(text_to_sign("GET", c.url, "100", c.token), c.want);
    }
}

TEST(Signature, ResendGetsAllThreeReplacedAndNegativeTimesAreSigned) {
    auto r = request_with("https://h/api/x?q=1", "Bearer tok");
    r.headers.emplace_back("x-tulv-time", "1");
    r.headers.emplace_back("X-Tulv-Sign", "old");
    sign_request(r, 0);
    sign_request(r, 0);
    int times = 0, signs = 0;
    for (const auto& [name, value] : r.headers) {
        times += name == "x-tulv-time";
        signs += name == "X-Tulv-Sign";
    }
    EXPECT_EQ(times, 1);  // one of each, replaced in place
    EXPECT_EQ(signs, 1);
    const std::string time = *net::find_header(r.headers, "x-tulv-time");
    EXPECT_EQ(*net::find_header(r.headers, "x-tulv-sign"), signature_hex(text_to_sign("GET", r.url, time, "tok")));

    auto early = request_with("https://h/api/x", "Bearer tok");
    sign_request(early, -unix_seconds_now() - 1000);
    const std::string negative = *net::find_header(early.headers, "x-tulv-time");
    EXPECT_TRUE(negative.starts_with("-")) << negative;
    EXPECT_NEAR(std::stoll(negative), -1000, 2);
    EXPECT_EQ(*net::find_header(early.headers, "x-tulv-sign"),
              signature_hex(text_to_sign("GET", early.url, negative, "tok")));
}

TEST(Signature, SignatureIsSixtyFourLowerHexDigits) {
    const auto sign = signature_hex("GET\n/\n\n0\nt");
    ASSERT_EQ(sign.size(), 64u);
    EXPECT_EQ(sign.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(client_id_text(), "desktop/0.1.28");
}

}  // namespace
}  // namespace tulv::net::request_signature
