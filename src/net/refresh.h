// The route-table refresh, once per start: asks the selected route for the service's current table, adopts a
// usable one (the default route moved to the front) and saves it with the
// selection, then runs the route probe. Never fails visibly: problems are
// logged and the routes stay as they were. Runs on the shared runtime.
#pragma once

#include <string_view>

#include "base/async.h"
#include "net/service_context.h"
#include "base/result.h"

namespace tulv::net::refresh {

inline constexpr std::string_view kBadRouteList = "线路表格式错误。";
inline constexpr std::string_view kNoDefaultRoute = "线路表不含默认线路，已忽略。";

void spawn_route_refresh(ServiceHandle service);

Task<void> refresh_route_table(ServiceHandle service);

// Steps up to the adoption: nothing or the text that `refresh_route_table`
// logs as `gateway_routes_unavailable`.
Task<Result<>> fetch_and_adopt(ServiceHandle service);

}  // namespace tulv::net::refresh
