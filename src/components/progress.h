// The progress record of a component install, as the windows see it in the
// event `component-progress` and in the answer of `component_status`. A plain
// value; pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "components/kind.h"

namespace tulv::components {

enum class Stage : std::uint8_t { idle, downloading, extracting, ready, failed };
BOOST_DESCRIBE_ENUM(Stage, idle, downloading, extracting, ready, failed)

std::string_view stage_name(Stage stage);

struct ComponentProgress {
    ComponentKind kind = ComponentKind::voice;
    Stage stage = Stage::idle;
    // 0 to 100: the downloaded share (at most 99) while downloading, 100 when
    // extracting or ready, 0 when idle or failed.
    std::uint8_t percent = 0;
    // The failure text of a failed install; none otherwise.
    std::optional<std::string> error;
    bool operator==(const ComponentProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ComponentProgress, (), (kind, stage, percent, error))

inline constexpr std::string_view kProgressEvent = "component-progress";

// {"kind":…,"stage":…,"percent":…,"error":…} in that order, compact; a
// missing error is null.
std::string progress_json(const ComponentProgress& progress);

}  // namespace tulv::components
