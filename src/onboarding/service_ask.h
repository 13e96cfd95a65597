// The one way the memory page's commands reach the account service: a single
// request for the calling window's account, never with an idempotency key
// (none of them is repeated). Any task.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"
#include "net/http_client.h"

namespace tulv::onboarding {

Task<Result<nlohmann::json>> ask_service(const commands::Call& call, net::Method method, std::string path,
                                         std::optional<nlohmann::json> body);

}  // namespace tulv::onboarding
