// The embedded web front end: every file of the front-end build is one entry
// of a fixed table, stored as one Brotli stream, looked up by its absolute
// path and decompressed when it is served. The table also carries the
// SHA-256 hash of every script, which joins the content security policy of
// every page, and the front end's installer of the page globals that the
// shell runs at document start.
//
// The table is generated when the program is built (see cmake/web.cmake) and
// linked only into the program; tests build tables of their own. All
// functions are pure and may be called from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/protocol_response.h"
#include "base/result.h"

namespace tulv::shell::web_assets {

struct AssetEntry {
    std::string_view key;                   // "/index.html", "/assets/index-AbCd1234.js"
    std::span<const unsigned char> brotli;  // one Brotli stream of the plain bytes
};

struct AssetTable {
    std::span<const AssetEntry> entries;          // sorted by key, byte order
    std::span<const std::string_view> script_hashes;  // "'sha256-…'", ordered by script key
    // The source of the function that installs the page globals, called as
    // `(<dispatcher>)(window, {protocol, label, mediaOrigin, mediaToken})`
    // at document start of every page.
    std::string_view dispatcher = {};
};

// The table of the front end built into this program.
AssetTable embedded_asset_table();

inline constexpr std::string_view kEntryPage = "/index.html";

// The request's path (without query): one trailing "/" removed, percent
// escapes decoded, empty meaning the entry page.
std::string normalise_request_path(std::string_view path);

// Lookup order: the path itself, then with ".html", then with
// "/index.html", then the entry page. A path under "/assets/" that the table
// lacks finds nothing: a missing script or picture is a 404, not a page.
const AssetEntry* find_asset(const AssetTable& table, std::string_view normalised_path);

Result<std::string> decompress(std::span<const unsigned char> brotli);

// From the bytes' signature where the format has one, else the extension.
std::string_view content_type(std::string_view key, std::string_view bytes);

// The policy with the script hashes added to "script-src" (after 'self',
// which is added when missing); directives joined with "; ".
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// One request of the app origin: path with or without query in; the plain
// bytes, their content type and, for HTML only, the policy header out, with
// the request's byte range applied.
shell::ProtocolResponse serve(const AssetTable& table, std::string_view path, std::string_view policy_header,
                              const std::optional<std::string>& range);

}  // namespace tulv::shell::web_assets
