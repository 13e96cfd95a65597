// The include rule of src/: each folder has a rank in one declared order
// (tools/layers/order.txt, bottom first) and may include only folders ranked below
// it; folders on one line share a rank and include neither each other nor
// themselves across. Platform code (`*_linux.cpp`) sits only in the folders
// the order file names as platform folders, and only platform files include
// the toolkits' headers (`toolkit`). Some forms are forbidden outside the
// folders or files the order file allows them in (`forbid`).
//
// The build runs the check before it compiles the core; a finding names the
// file and line, so the author sees where the include points up.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::tools::layers {

struct Forbidden {
    std::string text;
    // Folders ("base") or files ("base/record_json.h") where the text may appear.
    std::vector<std::string> allowed_in;
    // Refused in headers only.
    bool headers_only = false;
    // Refused only in files of this name ("context.h"); empty: in any file.
    std::string file_name = {};
};

struct Order {
    // Folder → rank, bottom 0.
    std::map<std::string, int> rank;
    std::vector<std::string> platform_folders;
    // Include prefixes of the toolkits ("gtk/", "X11/"): only platform files include them.
    std::vector<std::string> toolkit_headers;
    std::vector<Forbidden> forbidden;
    // "characters/show.cpp" → the includes it still owes ("core/state.h").
    std::map<std::string, std::vector<std::string>> owed;
    // Platform files not yet moved into a platform folder.
    std::vector<std::string> owed_platform;
};

// Reads the order file:
//   # a comment
//   base                     one rank per line, bottom first
//   net shell                folders sharing a rank
//   platform os shell        where *_linux.cpp may live
//   toolkit gtk/ X11/        headers only platform files (*_linux.*) include
//   forbid asio::detached    a form allowed nowhere
//   forbid nlohmann::json::parse in base   allowed only in base/
//   forbid-in-headers <fmt/ranges.h> in base/format.h   in no header but that one
//   forbid-in-files std::function context.h   in no file of that name
//   owed app/x.h from pet/y.cpp             an upward include not yet removed
//   owed pet/z_linux.cpp                    a platform file not yet moved
// An `owed` line lets one known upward include stand until it is removed;
// one that no longer matches an include is itself a finding, so the list
// only shrinks.
Result<Order> parse_order(std::string_view text);

// "src/base/wake.cpp:12: base includes shell/shell.h; shell is not below base"
struct Finding {
    std::string where;
    std::string what;
};

// Every finding in the tree under `root` (the src folder): includes that do
// not point down, folders the order does not name, platform files outside
// the platform folders, toolkit headers outside platform files, forbidden
// forms (matched in the code without its white space and comment). An
// angle-bracket include that names a file under `root` is one of ours. Files directly in `root` (the
// program's entry) are the top and may include anything.
std::vector<Finding> check_tree(const std::filesystem::path& root, const Order& order);

}  // namespace tulv::tools::layers
