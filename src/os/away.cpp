#include "os/away.h"

namespace tulv::os {

std::optional<std::string> away_reason_of(std::optional<bool> locked, std::optional<std::chrono::milliseconds> idle,
                                          std::chrono::seconds limit) {
    if (locked.value_or(false)) return "screen_locked";
    if (idle && *idle >= limit) return "idle";
    return std::nullopt;
}

}  // namespace tulv::os
