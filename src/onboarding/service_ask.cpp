#include "onboarding/service_ask.h"

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "net/service_call.h"
#include "onboarding/context.h"

namespace tulv::onboarding {

Task<Result<nlohmann::json>> ask_service(const commands::Call& call, net::Method method, std::string path,
                                         std::optional<nlohmann::json> body) {
    // Not a coroutine itself: the request's task takes its arguments by value.
    return net::service_call::await_service_request(method, call.context<Context>().core.service(), std::move(path),
                                                    std::nullopt, std::move(body));
}

}  // namespace tulv::onboarding
