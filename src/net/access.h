// What every service-client request starts from: the selected route's base
// URL and the checked bearer token of the saved sign-in. Any thread.
#pragma once

#include <string>

#include "net/service_context.h"
#include "base/result.h"

namespace tulv::net::access {

struct ServiceAccess {
    std::string base_url;
    std::string token;
};

// Why the service cannot be reached, for callers that word "no service"
// their own way.
enum class AccessError {
    // No service is configured (`gateway::kNoService`).
    no_service,
    // Anything else: no saved sign-in, a bad token, an unreadable route.
    other,
};

using AccessResult = KindedResult<ServiceAccess, AccessError>;

// The base URL and token, or the text of the routine that failed.
Result<ServiceAccess> service_access(const ServiceContext& service);
// The same with the kind of its failure.
AccessResult reach_service(const ServiceContext& service);

}  // namespace tulv::net::access
