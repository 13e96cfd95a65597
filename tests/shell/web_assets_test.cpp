#include "shell/web_assets.h"

#include <gtest/gtest.h>

#include <vector>

namespace tulv::shell::web_assets {
namespace {

// Brotli streams (quality 11) of the texts
// "<html>index</html>", "<html>about</html>", "<html>docs</html>" and
// "console.log(1)".
const unsigned char kIndex[] = {0x8b, 0x08, 0x80, 0x3c, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x69, 0x6e, 0x64,
                                0x65, 0x78, 0x3c, 0x2f, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x03};
const unsigned char kAbout[] = {0x8b, 0x08, 0x80, 0x3c, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x61, 0x62, 0x6f,
                                0x75, 0x74, 0x3c, 0x2f, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x03};
const unsigned char kDocs[] = {0x0b, 0x08, 0x80, 0x3c, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x64, 0x6f,
                               0x63, 0x73, 0x3c, 0x2f, 0x68, 0x74, 0x6d, 0x6c, 0x3e, 0x03};
const unsigned char kScript[] = {0x8b, 0x06, 0x80, 0x63, 0x6f, 0x6e, 0x73, 0x6f, 0x6c, 0x65,
                                 0x2e, 0x6c, 0x6f, 0x67, 0x28, 0x31, 0x29, 0x03};

const AssetEntry kEntries[] = {
    {"/about.html", kAbout},
    {"/assets/index-AbCd1234.js", kScript},
    {"/docs/index.html", kDocs},
    {"/index.html", kIndex},
};
const std::string_view kHashes[] = {"'sha256-abc='"};
const AssetTable kTable{kEntries, kHashes};

TEST(WebAssets, LookupOrder) {
    struct Case {
        std::string_view request;
        std::string_view want;  // "" for nothing
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/d%6Fcs", "/docs/index.html"},
        {"/nowhere", "/index.html"},
        {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
        {"/assets/missing-00000000.js", ""},
        {"/assets/index-AbCd1234", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto* hit = find_asset(kTable, normalise_request_path(c.request));
        EXPECT_EQ(hit ? hit->key : std::string_view(), c.want);
    }
}

TEST(WebAssets, ServesPlainBytesWithThePolicyOnHtmlOnly) {
    auto page = serve(kTable, "/index.html?view=pet", "default-src 'self'", std::nullopt);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>index</html>");
    EXPECT_EQ(page.header("Content-Type"), "text/html");
    EXPECT_EQ(page.header("Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(page.header("Accept-Ranges"), "bytes");

    auto script = serve(kTable, "/assets/index-AbCd1234.js", "default-src 'self'", std::nullopt);
    EXPECT_EQ(script.body, "console.log(1)");
    EXPECT_EQ(script.header("Content-Type"), "text/javascript");
    EXPECT_FALSE(script.header("Content-Security-Policy"));

    auto missing = serve(kTable, "/assets/missing-00000000.js", "p", std::nullopt);
    EXPECT_EQ(missing.status, 404);

    auto part = serve(kTable, "/", "p", "bytes=-7");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "</html>");
    EXPECT_EQ(part.header("Content-Security-Policy"), "p");
}

TEST(WebAssets, CorruptStreamIsAnErrorNotAPage) {
    const unsigned char broken[] = {0x8b, 0x08, 0x80, 0x3c};
    EXPECT_FALSE(decompress(broken).has_value());
    const AssetEntry entries[] = {{"/index.html", broken}};
    auto answer = serve(AssetTable{entries, {}}, "/", "p", std::nullopt);
    EXPECT_EQ(answer.status, 500);
}

TEST(WebAssets, PolicyGainsTheScriptHashes) {
    const std::string_view hashes[] = {"'sha256-a='", "'sha256-b='"};
    struct Case {
        std::string_view policy;
        std::string want;
    };
    const Case cases[] = {
        {"default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'",
         "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-a=' 'sha256-b='; object-src 'none'"},
        {"script-src  'wasm-unsafe-eval' ;img-src data:",
         "script-src 'self' 'wasm-unsafe-eval' 'sha256-a=' 'sha256-b='; img-src data:"},
        {"default-src 'self'", "default-src 'self'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(policy_with_script_hashes(c.policy, hashes), c.want);
    }
}

TEST(WebAssets, ContentTypeFromSignatureThenExtension) {
    struct Case {
        std::string_view key;
        std::string bytes;
        std::string_view want;
    };
    const Case cases[] = {
        {"/assets/a.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/assets/a.png", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"/assets/a.mp3", "ID3\x04....", "audio/mpeg"},
        {"/assets/a.mp4", std::string("\0\0\0\x20" "ftypisom", 12), "video/mp4"},
        {"/assets/a.ttf", std::string("\0\x01\0\0\0\x10", 6), "application/font-sfnt"},
        {"/index.html", "<!doctype html>", "text/html"},
        {"/assets/a-1.js", "export{}", "text/javascript"},
        {"/assets/a-1.css", "a{}", "text/css"},
        {"/assets/a-1.xyz", "??", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(content_type(c.key, c.bytes), c.want);
    }
}

}  // namespace
}  // namespace tulv::shell::web_assets
