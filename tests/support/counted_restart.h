// The program's restart as the sign-in sees it, for tests: it counts the
// times it was asked for and ends nothing. Any thread. Header-only.
#pragma once

#include <atomic>

#include "account/sign_in_wiring.h"

namespace tulv::testing {

struct CountedRestart final : account::ProgramRestart {
    void restart() override { ++times; }

    std::atomic<int> times{0};
};

}  // namespace tulv::testing
