// What the desktop tells the attention loop (`os/senses.h`), under the names
// the attention code uses.
#pragma once

#include "desktop/attention_settings.h"
#include "os/senses.h"

namespace tulv::desktop {

using os::ForegroundInfo;
using os::kWindowListFailed;
using os::Presence;
using os::Senses;

}  // namespace tulv::desktop
