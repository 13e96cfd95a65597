// The compiled-in application configuration: the program's identity and
// version, the one window that exists from the start (the pet window), the
// content security policy, the window permission table of the shell's own
// commands, the plug-in settings and the embedded front end. Everything is a
// constant of the program; `generate_context` builds the record once at
// start-up and it is only read afterwards, from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/windows.h"
#include "shell/web_assets.h"

namespace tulv::shell::config {

// The scheme the embedded pages are served under, and the invoke channel's.
inline constexpr std::string_view kAppScheme = "tulv";
inline constexpr std::string_view kAppOrigin = "tulv://localhost";
inline constexpr std::string_view kInvokeScheme = "ipc";
inline constexpr std::string_view kInvokeOrigin = "ipc://localhost";
inline constexpr std::string_view kPackageName = "tulv-companion";
inline constexpr std::string_view kDescription = "桌面上陪着你的角色伙伴。";
inline constexpr std::string_view kPetWindowTitle = "Tulv · 桌面角色";
// The product website, whose pages the windows open in the default browser.
inline constexpr std::string_view kWebsite = "https://tulv.app";
// The invite to the players' community on Discord, opened the same way.
inline constexpr std::string_view kCommunityInvite = "https://discord.gg/tulv";
// Only web addresses go to the default handler: another scheme could start
// any program registered for it.
static_assert(kWebsite.starts_with("https://") && kCommunityInvite.starts_with("https://"));

// The program's own URL scheme for deep links: the identifier without its
// last label.
std::string deep_link_scheme();

struct Version {
    int major = 0, minor = 0, patch = 0;
};
Version parse_version(std::string_view text);

struct PackageInfo {
    std::string name;
    Version version;
    std::string version_text;
    std::string description;
    std::string package_name;
};

// One rule of the window permission table: a shell command and the window
// label patterns ("pet", or a prefix with "*") that may call it.
struct PermissionRule {
    std::string_view command;
    std::vector<std::string_view> windows;
};

struct AppContext {
    std::string identifier;
    PackageInfo package;
    std::vector<shell::WindowOptions> windows;
    // The policy before the media server's origin and the script hashes are
    // known: "{media}" stands for the media server's origin.
    std::string policy_template;
    std::span<const PermissionRule> permissions;
    std::string deep_link_scheme;
    std::string updater_pubkey;
    std::string updater_install_mode;
    shell::web_assets::AssetTable assets;
};

AppContext generate_context(shell::web_assets::AssetTable assets);

// The build's signing key of the program's own downloads (the updater's
// minisign public key, base64); empty when the build was given none.
std::string_view updater_public_key();

// The policy text with the media server's origin filled in.
std::string content_security_policy(std::string_view policy_template, std::string_view media_origin);

// Whether the policy's `frame-src` names the origin of `uri` (scheme, host
// and port exactly as written there). Frames of those origins (the human
// check, the hosted sign-in) may load inside a page; nothing else may.
bool is_frame_source(std::string_view policy, std::string_view uri);

// The pet window as the program creates it at start.
shell::WindowOptions pet_window();
// The chat window beside the character, built on demand (not at start-up).
shell::WindowOptions chat_window();

bool label_matches(std::string_view pattern, std::string_view label);

// Whether a page of the app origin in the window `label` may call the shell
// command (for example "plugin:window|start_dragging"). Only pages of the app
// origin reach this check; any other page is refused before it.
bool is_shell_command_allowed(std::span<const PermissionRule> rules, std::string_view label,
                              std::string_view command);

std::span<const PermissionRule> permission_table();

}  // namespace tulv::shell::config
