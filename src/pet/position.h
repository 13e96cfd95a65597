// Where the pet window stood, per set of displays: its right and bottom
// edges (so a window that changed size comes back with the same corner),
// the sorted list of displays present then and whether it stood docked. The
// file is <data>/work/app/pet-position.json, written whole, pretty-printed
// with two spaces and keys in a fixed order; read strictly (a repeated key,
// a missing field, a wrong type or a value out of range is malformed) except
// that unknown keys are skipped.
//
// Pure functions; the file's load and save are placement.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "shell/screen.h"

namespace tulv::pet {

inline constexpr std::string_view kPositionUnreadable = "无法读取人物窗口位置。";
inline constexpr std::string_view kPositionMalformed = "人物窗口位置文件格式不正确。";
inline constexpr std::string_view kPositionNotSerialised = "无法序列化人物窗口位置。";
inline constexpr std::string_view kPositionNotSaved = "无法保存人物窗口位置。";

struct Display {
    std::optional<std::string> name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;
};
BOOST_DESCRIBE_STRUCT(Display, (), (name, x, y, width, height, scale_factor))

struct SavedPosition {
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::vector<Display> displays;
    bool docked = false;
};
BOOST_DESCRIBE_STRUCT(SavedPosition, (), (right, bottom, displays, docked))
// A file without `docked` stood undocked.
constexpr record::Rules json_rules(const SavedPosition*) {
    return {.fields = {{{.member = "docked", .absent = record::Absent::keeps_default}}}};
}

// Sorted by (x, y, width, height, scale bits, name; no name first), stably,
// so the platform's enumeration order does not matter.
std::vector<Display> sort_displays(std::vector<Display> displays);
// The monitors as a sorted display list.
std::vector<Display> display_list(std::span<const shell::Monitor> monitors);
// Same length and pairwise equal; a NaN scale equals nothing.
bool same_displays(std::span<const Display> a, std::span<const Display> b);

std::string write_position(const SavedPosition& position);
// The file's text; the error is kPositionMalformed.
Result<SavedPosition> read_position(std::string_view text);

}  // namespace tulv::pet
