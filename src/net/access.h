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

// The base URL and token, or the text of the routine that failed.
Result<ServiceAccess> service_access(const ServiceContext& service);

}  // namespace tulv::net::access
