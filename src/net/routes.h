// The account service's route table: the shipped `config/service.json`, the
// player's copy with the current choice in `config/gateway.local.json`, and
// the `GatewayState` a `RouteTable` loads once from them. The start-up makes
// one table for the data folder and hands it to whatever reaches the
// service; a test makes its own for its folder. Every list that enters the
// system passes `check_routes`. The state's lock is held only for in-memory
// work; file writes, events, requests and probe starts happen after it is
// released. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/record.h"
#include "base/result.h"

namespace tulv::net::routes {

struct Route {
    std::string id;
    std::string url;
    std::vector<std::string> locales;
    bool operator==(const Route&) const = default;
};
BOOST_DESCRIBE_STRUCT(Route, (), (id, url, locales))
constexpr record::Rules json_rules(const Route*) {
    return {.fields = {{{.member = "locales", .absent = record::Absent::keeps_default}}}};
}

// The player's copy: the shipped default URL it was made from, the routes and
// the chosen route's id.
struct Saved {
    std::string origin;
    std::vector<Route> routes;
    std::string selected;
};
BOOST_DESCRIBE_STRUCT(Saved, (), (origin, routes, selected))

struct GatewayState {
    std::filesystem::path root;
    std::vector<Route> routes;
    std::vector<Route> defaults;
    std::string selected;
    std::optional<std::string> probe_locale;
    std::optional<std::chrono::steady_clock::time_point> last_failover;
    bool probing = false;
    bool probe_again = false;
    // A folded start asked for `force`.
    bool probe_again_force = false;

    const std::string& default_url() const { return defaults.front().url; }
};

using State = Guarded<GatewayState>;

inline constexpr std::string_view kServiceFile = "config/service.json";
inline constexpr std::string_view kSavedFile = "config/gateway.local.json";

inline constexpr std::string_view kNoRoutes = "账号服务没有线路。";
inline constexpr std::string_view kBadUrlPrefix = "线路地址无效：";
inline constexpr std::string_view kNotPlainOrigin = "账号服务须使用 HTTP 或 HTTPS；地址不能包含凭证、路径、查询或片段。";
inline constexpr std::string_view kHttpsOnly = "账号服务须使用 HTTPS；只有本机地址可用 HTTP。";
inline constexpr std::string_view kBadIds = "账号服务的线路编号重复或为空。";
inline constexpr std::string_view kBadServiceFile = "账号服务配置格式错误。";
inline constexpr std::string_view kSaveEncodeFailed = "无法保存线路。";

// The route table of one data folder. A failed load leaves nothing behind,
// so the next call reads the files again; once a load succeeds the state
// stays in memory for the table's life and the files are read no more.
class RouteTable {
public:
    explicit RouteTable(std::filesystem::path data_dir);
    RouteTable(const RouteTable&) = delete;
    RouteTable& operator=(const RouteTable&) = delete;

    // Loads the state on the first successful call; later calls give the same state.
    Result<State*> load();
    // The state when it has been loaded, else null; never loads.
    State* loaded() const;

private:
    const std::filesystem::path m_data_dir;
    std::mutex m_install;
    std::unique_ptr<State> m_state;
    std::atomic<State*> m_loaded{nullptr};
};

// Checks and normalises a list: URLs without trailing "/", plain http(s)
// origins (https unless the host is a loopback address), trimmed lower-case
// locales, unique non-empty ids.
Result<std::vector<Route>> check_routes(std::vector<Route> routes);

// True when the URL parses and its host is a loopback address (127.0.0.0/8,
// ::1, "localhost"): the only hosts plain http may reach.
bool is_loopback_url(std::string_view url);

// A locale as routes and the probe compare it: trimmed, ASCII lower case.
std::string normalise_locale(std::string_view locale);

// Reads the route objects under "routes" of a route list (the service's
// answer, the shipped file) by the shared reading rules.
Result<std::vector<Route>> read_route_list(const nlohmann::json& value);

// The route whose id is `selected`, else the first route.
const Route& current_route(const GatewayState& state);

Result<Route> selected_route(RouteTable& table);

// True when the text equals the url of a shipped route, or else of an active one.
Result<bool> is_route_url(RouteTable& table, std::string_view url);

// Called with the lock held: the target path and the record to write.
std::pair<std::filesystem::path, Saved> save_route_choice(const GatewayState& state);

std::string encode_saved(const Saved& saved);
Result<> write_saved_routes(const std::filesystem::path& target, const Saved& saved);

// True when the URL text begins with the route url and the rest begins with "/".
bool route_of_url(std::string_view route_url, std::string_view url);

}  // namespace tulv::net::routes
