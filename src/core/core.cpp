#include "core/core.h"

namespace tulv::core {

AppCore::AppCore(std::filesystem::path data_dir_, std::shared_ptr<net::routes::RouteTable> routes_, log::Logger logger_,
                 settings::player_settings::PlayerSettings settings_, AppSnapshot initial,
                 std::shared_ptr<net::Client> catalogue_http, std::shared_ptr<ActionContention> action_contention)
    : state(std::move(initial)),
      action(std::move(action_contention)),
      data_dir(std::move(data_dir_)),
      routes(std::move(routes_)),
      logger(std::move(logger_)),
      settings(std::move(settings_)),
      catalogue{.state = {}, .refreshing = false, .http = std::move(catalogue_http)} {}

}  // namespace tulv::core
