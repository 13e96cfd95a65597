// The reader of Steam's text key-value files (`libraryfolders.vdf`, the
// `appmanifest_*.acf` manifests, `localconfig.vdf`): quoted keys, each with a
// quoted text or a braced block of further pairs. The reader is strict: any
// fault makes the whole file unreadable, since a half-read manifest would name
// the wrong program. Limits: files of at most 32 MiB, blocks nested at most 64
// levels below the top.
//
// Pure functions; `read_vdf` blocks on the file, the rest run anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tulv::desktop {

inline constexpr std::size_t kVdfFileLimit = 32 * 1024 * 1024;
inline constexpr std::size_t kVdfDepthLimit = 64;

struct VdfNode;
using VdfList = std::vector<VdfNode>;

// One pair: a key and either a text or a block (its children in file order;
// keys may repeat).
struct VdfNode {
    std::string key;
    std::variant<std::string, VdfList> value;
};

// The top-level pairs of a text, or what is wrong with it.
Result<VdfList> parse_vdf(std::string_view text);

// The file read whole and parsed; none when it cannot be read, is larger than
// the limit, is not UTF-8 or does not parse.
std::optional<VdfList> read_vdf(const std::filesystem::path& path);

// Follows `path` from `nodes`, each step taking the first child whose key
// equals the step exactly; none when a key is missing, a step meets a text
// where a block is needed, or the path is empty.
const std::variant<std::string, VdfList>* vdf_lookup(const VdfList& nodes, std::span<const std::string_view> path);

// The text of the block's first child `key` as an unsigned decimal number; 0
// when the child is missing, is a block or is not such a number.
std::uint64_t vdf_number(const VdfList& block, std::string_view key);

}  // namespace tulv::desktop
