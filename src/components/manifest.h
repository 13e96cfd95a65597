// The component manifest the account service publishes: per component the
// version, download address, SHA-256 digest, size and minisign signature of
// one ZIP archive. The reader is strict (a key twice or text after the
// object refuses the whole body) and the entry's rules are checked apart,
// each failure with its own sentence. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/kind.h"

namespace tulv::components {

inline constexpr std::string_view kManifestInvalid = "组件清单格式无效。";
inline constexpr std::string_view kManifestRuleBroken = "组件清单校验失败。";
inline constexpr std::uint64_t kMaxArchiveSize = 512ull * 1024 * 1024;
inline constexpr std::string_view kManifestPath = "/api/desktop/components/linux-x86_64";

struct ComponentSpec {
    std::string version;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    // The minisign signature file's text; a manifest without one installs
    // nothing (the signature check refuses it).
    std::optional<std::string> signature;
    bool operator==(const ComponentSpec&) const = default;
};

// "服务端未发布 <kind> 组件。"
std::string not_published_text(ComponentKind kind);

// The kind's entry of a manifest body: "组件清单格式无效。" for a body that is
// not a manifest (either entry included), the not-published text for a
// missing or null entry, "组件清单校验失败。" for an entry that breaks a rule.
Result<ComponentSpec> manifest_entry(std::string_view body, ComponentKind kind);

// The entry's rules: https (http only to a loopback host), 64 lower-case hex
// digits, a size from 1 byte to 512 MiB.
bool spec_follows_rules(const ComponentSpec& spec);

// The manifest address under a service base URL (trailing "/" dropped).
std::string manifest_url(std::string_view base_url);

}  // namespace tulv::components
