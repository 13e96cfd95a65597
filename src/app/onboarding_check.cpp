#include "app/onboarding_check.h"

namespace tulv::app {

Result<bool> needs_onboarding(core::AppCore& core) {
    const account::Account profile = TRY(account::verified_profile(core.account));
    return !account::account_basics(profile) || !profile.current_character_id;
}

}  // namespace tulv::app
