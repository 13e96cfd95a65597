#include "net/access.h"

#include "net/gateway.h"

namespace tulv::net::access {

Result<ServiceAccess> service_access(const ServiceContext& service) {
    auto base = TRY(net::gateway::service_url(service.data_dir));
    if (!base) return fail(std::string(net::gateway::kNoService));
    auto saved = TRY(net::gateway::service_credentials(service));
    auto token = TRY(net::gateway::check_token(saved));
    return ServiceAccess{std::move(*base), std::move(token)};
}

}  // namespace tulv::net::access
