#include "net/access.h"

#include "net/gateway.h"

namespace tulv::net::access {

Result<ServiceAccess> service_access(const net::hooks::AppHooks& app) {
    auto base = TRY(net::gateway::service_url(app.data_dir));
    if (!base) return fail(std::string(net::gateway::kNoService));
    auto saved = TRY(net::gateway::service_credentials(app));
    auto token = TRY(net::gateway::check_token(saved));
    return ServiceAccess{std::move(*base), std::move(token)};
}

}  // namespace tulv::net::access
