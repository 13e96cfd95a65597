// Whether the signed-in player still has onboarding ahead: the verified
// account lacks its basics (nickname, birth date, gender) or a current
// character. Any thread.
#pragma once

#include "core/core.h"
#include "base/result.h"

namespace tulv::core {

// True while onboarding is due; the verified account's own failure texts
// when there is none or its lock is broken.
Result<bool> needs_onboarding(core::AppCore& core);

}  // namespace tulv::core
