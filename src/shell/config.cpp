#include "shell/config.h"

#include <algorithm>
#include <charconv>

#include "base/identity.h"
#include "base/text.h"

#ifndef TULV_UPDATER_PUBKEY
#define TULV_UPDATER_PUBKEY ""
#endif
#ifndef TULV_DEV_POLICY
#define TULV_DEV_POLICY 0
#endif

namespace tulv::shell::config {
namespace {

// Each label is granted only the shell operations its views use: events,
// the application version, dragging, and position and monitor queries. The
// commands of the deep-link, shortcut, notification and updater plug-ins are
// granted to no window.
const std::vector<PermissionRule>& rules() {
    static const std::vector<PermissionRule> table = {
        {"plugin:app|version", {"pet", "film", "game", "login"}},
        {"plugin:event|listen", {"pet", "film", "game", "login", "onboarding", "update", "chat", "capture-*", "entrance-*"}},
        {"plugin:event|unlisten", {"pet", "film", "game", "login", "onboarding", "update", "chat", "capture-*", "entrance-*"}},
        {"plugin:event|emit", {"pet", "film"}},
        {"plugin:event|emit_to", {"pet", "film"}},
        {"plugin:window|start_dragging", {"pet", "film", "game", "login", "onboarding", "update"}},
        {"plugin:window|hide", {"game"}},
        {"plugin:window|minimize", {"game"}},
        {"plugin:window|close", {"login", "onboarding"}},
        {"plugin:window|outer_position", {"pet", "film"}},
        {"plugin:window|inner_size", {"pet", "film"}},
        {"plugin:window|scale_factor", {"pet", "film"}},
        {"plugin:window|is_visible", {"pet", "film"}},
        {"plugin:window|current_monitor", {"pet", "film"}},
        {"plugin:window|primary_monitor", {"pet", "film"}},
        {"plugin:window|available_monitors", {"pet", "film"}},
        {"plugin:window|cursor_position", {"pet", "film"}},
    };
    return table;
}

// Nine directives. The app origin is 'self'; the invoke channel is the
// custom scheme "ipc"; media, pictures of local files and `stream` routes
// come from the loopback media server, whose origin is known only at run
// time ("{media}"). The account service's two API hosts are those of the
// shipped route table (config/service.json). The release policy carries no
// loopback development entries.
constexpr std::string_view kPolicyTemplate =
    "default-src 'self'; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: {media} https://*.googleusercontent.com https://cdn.tulv.app; "
    "media-src 'self' {media} blob: data:; "
    "connect-src ipc: ipc://localhost {media} 'self' https://identitytoolkit.googleapis.com "
    "https://securetoken.googleapis.com https://www.googleapis.com; "
    "object-src 'none'; "
    "frame-src https://tulv-app.firebaseapp.com https://accounts.google.com https://api.tulv.app "
    "https://cn.api.tulv.app";

constexpr std::string_view kDevelopmentConnect = " ws://127.0.0.1:*";
// The development service's pictures (the entrance reads her silhouette).
constexpr std::string_view kDevelopmentImages = " http://127.0.0.1:*";
constexpr std::string_view kDevelopmentFrames = " http://127.0.0.1:8790 http://localhost:8790";

std::string policy_template() {
    std::string text(kPolicyTemplate);
    if (TULV_DEV_POLICY) {
        auto connect_end = text.find("; object-src");
        text.insert(connect_end, kDevelopmentConnect);
        text.insert(text.find("; media-src"), kDevelopmentImages);
        text += kDevelopmentFrames;
    }
    return text;
}

}  // namespace

std::string deep_link_scheme() {
    std::string_view id = identity::kAppIdentifier;
    return std::string(id.substr(0, id.rfind('.')));
}

Version parse_version(std::string_view text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    for (int* part : parts) {
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *part);
        if (ec != std::errc{}) break;
        text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
        if (!text.starts_with('.')) break;
        text.remove_prefix(1);
    }
    return v;
}

namespace {

// A transparent window that floats over the desktop beside the character:
// built hidden, shown only once it stands where it belongs.
shell::WindowOptions floating_window(std::string label, std::string url, std::string title, shell::LogicalSize size) {
    shell::WindowOptions w;
    w.label = std::move(label);
    w.url = std::move(url);
    w.title = std::move(title);
    w.size = size;
    w.resizable = false;
    w.transparent = true;
    w.visible = false;
    w.decorations = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.autoplay = true;
    return w;
}

}  // namespace

shell::WindowOptions pet_window() {
    auto w = floating_window("pet", "index.html?view=pet", std::string(kPetWindowTitle), {540, 450});
    w.focusable = false;
    return w;
}

shell::WindowOptions chat_window() {
    return floating_window("chat", "index.html?view=chat", std::string(identity::kProductName), {360, 560});
}

std::string_view updater_public_key() { return TULV_UPDATER_PUBKEY; }

AppContext generate_context(shell::web_assets::AssetTable assets) {
    AppContext context;
    context.identifier = std::string(identity::kAppIdentifier);
    context.package = PackageInfo{std::string(identity::kProductName), parse_version(identity::kAppVersion), std::string(identity::kAppVersion),
                                  std::string(kDescription), std::string(kPackageName)};
    context.windows.push_back(pet_window());
    context.policy_template = policy_template();
    context.permissions = permission_table();
    context.deep_link_scheme = deep_link_scheme();
    context.updater_pubkey = TULV_UPDATER_PUBKEY;
    context.updater_install_mode = "quiet";
    context.assets = assets;
    return context;
}

std::string content_security_policy(std::string_view policy_template, std::string_view media_origin) {
    std::string policy(policy_template);
    text::replace_all(policy, "{media}", media_origin);
    return policy;
}

bool is_frame_source(std::string_view policy, std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const auto origin = uri.substr(0, uri.find_first_of("/?#", scheme_end + 3));
    constexpr std::string_view kDirective = "frame-src ";
    auto start = policy.find(kDirective);
    if (start == std::string_view::npos) return false;
    auto sources = policy.substr(start + kDirective.size());
    sources = sources.substr(0, sources.find(';'));
    while (!sources.empty()) {
        const auto end = sources.find(' ');
        if (sources.substr(0, end) == origin) return true;
        if (end == std::string_view::npos) break;
        sources.remove_prefix(end + 1);
    }
    return false;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

std::span<const PermissionRule> permission_table() { return rules(); }

bool is_shell_command_allowed(std::span<const PermissionRule> table, std::string_view label,
                              std::string_view command) {
    return std::ranges::any_of(table, [&](const PermissionRule& rule) {
        return rule.command == command &&
               std::ranges::any_of(rule.windows, [&](std::string_view p) { return label_matches(p, label); });
    });
}

}  // namespace tulv::shell::config
