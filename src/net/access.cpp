#include "net/access.h"

#include "net/gateway.h"

namespace tulv::net::access {

AccessResult reach_service(const ServiceContext& service) {
    auto base = net::gateway::service_url(service);
    if (!base) return fail(AccessError::other, std::move(base).error());
    if (!*base) return fail(AccessError::no_service, std::string(net::gateway::kNoService));
    auto saved = net::gateway::service_credentials(service);
    if (!saved) return fail(AccessError::other, std::move(saved).error());
    auto token = net::gateway::check_token(*saved);
    if (!token) return fail(AccessError::other, std::move(token).error());
    return ServiceAccess{std::move(**base), std::move(*token)};
}

Result<ServiceAccess> service_access(const ServiceContext& service) {
    auto reached = reach_service(service);
    if (!reached) return fail(std::move(reached).error().text);
    return std::move(*reached);
}

}  // namespace tulv::net::access
