#include "net/access.h"

#include "net/gateway.h"

namespace tulv::service_client::access {

Result<ServiceAccess> service_access(const gateway::hooks::AppHooks& app) {
    auto base = TRY(gateway::service_url(app.data_dir));
    if (!base) return fail(std::string(gateway::kNoService));
    auto saved = TRY(gateway::service_credentials(app));
    auto token = TRY(gateway::check_token(saved));
    return ServiceAccess{std::move(*base), std::move(token)};
}

}  // namespace tulv::service_client::access
