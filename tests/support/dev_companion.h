// The companion start as a sign-in brings it, against the development
// service: a player is signed in by the provider exchange (no browser) and
// the companion start runs with the account the service answered. For the
// tests and benchmarks of what the start shows.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tulv::testing {

class DevService;
class InProcessApp;

// The program must be signed in to the service (`sign_in_to_dev_service`)
// and its pet window created; the main thread is played meanwhile.
Result<> start_dev_companion(InProcessApp& program, const DevService& service, std::string_view email);

}  // namespace tulv::testing
