#include "shell/config.h"

#include <gtest/gtest.h>

#include "base/identity.h"

namespace tulv::shell::config {
namespace {

TEST(AppConfig, ContextCarriesIdentityAndThePetWindow) {
    auto context = generate_context({});
    EXPECT_EQ(context.identifier, identity::kAppIdentifier);
    EXPECT_EQ(context.package.name, "Tulv");
    // The service decides by this version (x-tulv-client) whether an update is required.
    EXPECT_EQ(context.package.version_text, "0.1.28");
    EXPECT_EQ(context.package.version.patch, 28);
    EXPECT_EQ(context.package.package_name, "tulv-companion");
    EXPECT_EQ(context.deep_link_scheme, "app.tulv");
    EXPECT_EQ(context.updater_install_mode, "quiet");
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& pet = context.windows.front();
    EXPECT_EQ(pet.label, "pet");
    EXPECT_EQ(pet.url, "index.html?view=pet");
    EXPECT_EQ(pet.title, "Tulv · 桌面角色");
    EXPECT_EQ(pet.size, (shell::LogicalSize{540, 450}));
    EXPECT_TRUE(pet.transparent && pet.always_on_top && pet.skip_taskbar && pet.autoplay);
    EXPECT_FALSE(pet.visible || pet.focusable || pet.resizable || pet.decorations);
}

TEST(AppConfig, VersionParses) {
    auto v = parse_version("0.1.28");
    EXPECT_EQ(v.major, 0);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.patch, 28);
}

TEST(AppConfig, ReleasePolicyNamesTheMediaServerAndNoDevelopmentEntries) {
    auto policy = content_security_policy(generate_context({}).policy_template, "http://127.0.0.1:4242");
    EXPECT_NE(policy.find("media-src 'self' http://127.0.0.1:4242 blob: data:"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src 'self' data: http://127.0.0.1:4242 "), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src ipc: ipc://localhost http://127.0.0.1:4242 'self'"), std::string::npos)
        << policy;
    EXPECT_EQ(policy.find("{media}"), std::string::npos);
    EXPECT_EQ(policy.find("ws://"), std::string::npos);
    EXPECT_EQ(policy.find(":8790"), std::string::npos);
    EXPECT_EQ(policy.find("http://127.0.0.1:*"), std::string::npos);
    EXPECT_EQ(policy.find("; ;"), std::string::npos);
    EXPECT_FALSE(policy.ends_with(";"));
}

TEST(AppConfig, WindowPermissions) {
    struct Case {
        std::string_view label;
        std::string_view command;
        bool want;
    };
    const Case cases[] = {
        {"pet", "plugin:app|version", true},
        {"pet", "plugin:window|start_dragging", true},
        {"pet", "plugin:event|emit_to", true},
        {"pet", "plugin:window|close", false},
        {"film", "plugin:window|outer_position", true},
        {"game", "plugin:window|hide", true},
        {"game", "plugin:window|start_dragging", true},
        {"login", "plugin:window|close", true},
        {"onboarding", "plugin:window|start_dragging", true},
        {"update", "plugin:window|start_dragging", true},
        {"chat", "plugin:event|listen", true},
        {"chat", "plugin:window|start_dragging", false},
        {"capture-7", "plugin:event|listen", true},
        {"capture-7", "plugin:window|start_dragging", false},
        {"entrance-1", "plugin:event|unlisten", true},
        {"pin-3", "plugin:event|listen", false},
        {"capture", "plugin:event|listen", false},
        {"pet", "plugin:deep-link|get_current", false},
        {"pet", "plugin:global-shortcut|register", false},
        {"pet", "plugin:notification|notify", false},
        {"pet", "plugin:updater|check", false},
        {"pet", "plugin:fs|read_file", false},
        {"pet", "plugin:webview|internal_toggle_devtools", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::string(c.command));
        EXPECT_EQ(is_shell_command_allowed(permission_table(), c.label, c.command), c.want);
    }
}

TEST(AppConfig, OnlyTheFramesThePolicyNamesMayLoad) {
    const auto policy = generate_context({}).policy_template;
    struct Case {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"https://api.tulv.app/human-check?route=global", true},
        {"https://accounts.google.com", true},
        {"https://tulv-app.firebaseapp.com/__/auth/iframe#x", true},
        {"https://api.tulv.app.evil.example/human-check", false},
        {"https://api.tulv.app:8443/human-check", false},
        {"http://api.tulv.app/human-check", false},
        {"https://cdn.tulv.app/x", false},  // an image source, not a frame source
        {"https://identitytoolkit.googleapis.com/v1", false},
        {"tulv://localhost/index.html", false},
        {"api.tulv.app", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_frame_source(policy, c.uri), c.allowed);
    }
}

}  // namespace
}  // namespace tulv::shell::config
