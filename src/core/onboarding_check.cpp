#include "core/onboarding_check.h"

namespace tulv::core {

Result<bool> needs_onboarding(core::AppCore& core) {
    const account::Account profile = TRY(account::verified_profile(core.account));
    return !account::account_basics(profile) || !profile.current_character_id;
}

}  // namespace tulv::core
