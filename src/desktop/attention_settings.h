// Which foreground windows the program may look at: the player's filters in
// `config/attention.json` (never written by the program), read at each
// companion start, and the test of a window against them.
//
// The file holds an object with any of "ignore_processes", "ignore_titles"
// and "only_processes", each an array of strings (other keys are ignored; a
// missing key keeps its default, so a file giving "ignore_processes"
// replaces the built-in list), or an array of up to three such arrays in
// that order. A repeated key, another type, or trailing text is malformed.
//
// The built-in list names this platform's shells, desktops, lock screens and
// password managers by their executable names.
//
// Pure but for `load_attention_settings` (blocking: one file read). Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/snapshot.h"
#include "base/result.h"

namespace tulv::desktop::attention_settings {

inline constexpr std::string_view kAttentionFile = "config/attention.json";
inline constexpr std::string_view kCannotRead = "无法读取 config/attention.json。";
inline constexpr std::string_view kMalformed = "config/attention.json 格式不正确。";
// The player writes this file by hand; a larger one is not a filter list.
inline constexpr std::size_t kMaxAttentionFileBytes = 1u << 20;

// What the companion state shows as `attention`.
using ForegroundWindow = core::ForegroundWindow;

struct AttentionSettings {
    std::vector<std::string> ignore_processes;
    std::vector<std::string> ignore_titles;
    std::vector<std::string> only_processes;
    bool operator==(const AttentionSettings&) const = default;
};

// The built-in `ignore_processes` of this platform.
std::vector<std::string> foreground_ignore_list();
AttentionSettings default_attention_settings();

// The file's text over the defaults; the error is technical (never shown).
Result<AttentionSettings> parse_attention_settings(std::string_view text);

// `data_dir`/config/attention.json; the defaults when it does not exist.
Result<AttentionSettings> load_attention_settings(const std::filesystem::path& data_dir);

// Whether the program may look at the window: its process is not ignored
// (case-insensitively), no non-empty ignored text occurs in its title, and,
// when `only_processes` is not empty, its process is listed there.
bool passes_attention_filters(const AttentionSettings& settings, const ForegroundWindow& window);

}  // namespace tulv::desktop::attention_settings
