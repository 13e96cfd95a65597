// The core record's name for headers that only hold a reference to it; its
// definition, core/core.h, pulls every shared state type with it.
#pragma once

namespace tulv::core {

struct AppCore;

}  // namespace tulv::core
