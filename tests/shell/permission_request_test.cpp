#include "shell/permission_request.h"

#include <gtest/gtest.h>

namespace tulv::shell {
namespace {

TEST(PermissionRequest, OriginsCompareSchemeHostAndPort) {
    struct Case {
        std::string_view url;
        std::string_view origin;
        bool want;
    };
    const Case cases[] = {
        {"tulv://localhost/index.html?view=chat#end", "tulv://localhost", true},
        {"tulv://localhost", "tulv://localhost", true},
        {"TULV://LocalHost/", "tulv://localhost", true},
        // The app scheme has no default port: a port makes another origin.
        {"tulv://localhost:80/", "tulv://localhost", false},
        {"tulv://localhost.example/", "tulv://localhost", false},
        {"tulv://example/?tulv://localhost", "tulv://localhost", false},
        {"https://localhost/", "tulv://localhost", false},
        // Opaque origins all serialise as "null"; none matches another.
        {"about:blank", "tulv://localhost", false},
        {"data:text/html,hi", "null", false},
        {"", "tulv://localhost", false},
        {"not a url", "tulv://localhost", false},
        {"https://a.example:443/x", "https://a.example", true},
        {"https://a.example:8443/", "https://a.example", false},
        {"http://127.0.0.1:80", "http://127.0.0.1", true},
        {"http://127.0.0.1:/", "http://127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in " + std::string(c.origin));
        EXPECT_EQ(same_origin(c.url, c.origin), c.want);
    }
}

TEST(PermissionRequest, OnlyAudioAndDeviceListsOfTheAppPassWithConsent) {
    using K = PermissionAskKind;
    struct Case {
        K kind;
        std::string_view page;
        bool stored;
        bool want;
    };
    const Case cases[] = {
        {K::audio_capture, "tulv://localhost/index.html?view=chat", true, true},
        {K::device_info, "tulv://localhost/index.html?view=chat", true, true},
        {K::audio_capture, "tulv://localhost/index.html?view=chat", false, false},
        {K::device_info, "tulv://localhost/index.html?view=chat", false, false},
        // Video, the screen, notifications, location: never.
        {K::other, "tulv://localhost/index.html?view=chat", true, false},
        {K::audio_capture, "https://example.com/", true, false},
        {K::audio_capture, "about:blank", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.stored ? " stored" : " not stored"));
        EXPECT_EQ(allow_permission_request({"chat", c.kind, std::string(c.page)}, c.stored), c.want);
    }
}

}  // namespace
}  // namespace tulv::shell
