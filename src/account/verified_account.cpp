#include "account/verified_account.h"

namespace tulv::account {

Result<Account> verified_profile(VerifiedAccount& verified) {
    auto slot = verified.slot.lock();
    if (!slot) return fail(std::string(kProfileStateBroken));
    if (!**slot) return fail(std::string(kNoVerifiedProfile));
    return ***slot;
}

}  // namespace tulv::account
