// What a release of the program is and how one is judged: the release
// endpoint (its placeholders kept literal until the updater layer fills them
// with this build's target, processor and version), the answer read from the
// service (204: none; 200: the release document), urgency (only the JSON
// value true), the version text that may enter a folder name and the order
// of versions, and the digest a download address names in its last segment. Pure; any thread.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::components {

inline constexpr std::string_view kNoUpdateService = "未配置账号服务。";
inline constexpr std::string_view kBadVersion = "网关给的版本号不合法：";
inline constexpr std::string_view kBadReleaseDocument = "更新信息格式无效。";

// The platform words this build fills in.
inline constexpr std::string_view kUpdateTarget = "linux";

struct Release {
    std::string version;
    std::string url;
    // The minisign signature file's text.
    std::string signature;
    // The release document's own urgency (`is_urgent_document`).
    bool urgent = false;
    bool operator==(const Release&) const = default;
};

// The endpoint as the updater layer receives it: "{{target}}", "{{arch}}"
// and "{{current_version}}" stay as they are.
std::string release_endpoint(std::string_view base_url, std::string_view device_id);

// The endpoint with its three placeholders replaced, each once.
std::string fill_release_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                  std::string_view version);

// Dotted numbers: one or more parts of ASCII digits, each part not empty
// ("1.0.1", "2.10"). Nothing else may name a version folder.
bool valid_release_version(std::string_view version);

// The order of two valid versions, part by part as numbers ("1.10" after
// "1.9"); a missing part counts as 0 ("1.0" is "1.0.0").
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// True when `offered` is a valid version after `running`.
bool is_newer_version(std::string_view offered, std::string_view running);

// The service's answer: 204 is no release, 200 a release document with
// `version`, `url` and `signature` texts; anything else fails. The version is
// judged later (`valid_release_version`), where the failure names it.
Result<std::optional<Release>> read_release_answer(unsigned status, std::string_view body);

// "<64 hex>.zip" as the address's last path segment: the 64 characters,
// lower-cased. Any other last segment names no digest.
std::optional<std::string> expected_release_digest(std::string_view url);

}  // namespace tulv::components
