// Files dragged over a window, between the toolkit and the pages: the local
// paths of a `text/uri-list` and the event a page hears for each step of a
// drag. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/pages.h"

namespace tulv::shell {

// What a page hears: {"type": "enter" | "over" | "drop" | "leave",
// "paths": [...], "position": {"x", "y"}} (position in physical pixels).
inline constexpr std::string_view kFileDragEvent = "file-drag";

// The local files of a `text/uri-list` text, in order: `file:` URIs on this
// machine only (no host, or "localhost"). Other schemes, other hosts and
// malformed URIs are left out; a name that is not UTF-8 gets U+FFFD for its
// bad bytes, as a page can only carry text.
std::vector<std::string> paths_from_uri_list(std::string_view text);

std::string_view file_drag_type(FileDragKind kind);
std::string file_drag_payload(const FileDrag& drag);

}  // namespace tulv::shell
