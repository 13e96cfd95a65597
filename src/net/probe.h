// The route probe: measures every route of the table with three concurrent
// health requests, reduces each route to its median and moves the selection
// to a route of the player's locale when it is clearly faster (0.85 of the
// default route's median), or to the fastest route when the default route is
// silent. At most one probe works at a time; starts that arrive meanwhile
// fold into one repeated pass. Runs on the shared runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "net/routes.h"
#include "net/service_context.h"

namespace tulv::net::probe {

using Median = std::optional<std::chrono::nanoseconds>;

inline constexpr int kSamplesPerRoute = 3;
inline constexpr double kSwitchFactor = 0.85;

// Starts `probe_and_select` as a task of its own and returns at once.
void spawn_route_probe(ServiceHandle app, bool force);

Task<void> probe_and_select(ServiceHandle app, bool force);

// One median per route, in list order.
Task<std::vector<Median>> measure_routes(ServiceHandle app, std::vector<routes::Route> list);

// The second of three samples sorted with failures last.
Median median_of(std::vector<Median> samples);

std::vector<std::size_t> locale_routes(const std::vector<routes::Route>& list, std::string_view locale);
bool beats_default(std::chrono::nanoseconds candidate, std::chrono::nanoseconds default_median);
std::optional<std::size_t> choose_route(const std::vector<std::size_t>& candidates, const std::vector<Median>& medians);
nlohmann::json route_latency_log(const std::vector<routes::Route>& list, const std::vector<Median>& medians);

// The locale change: stores the trimmed lower-case locale and starts an
// unforced probe when it differs from the stored one.
void set_player_locale(ServiceHandle app, std::string_view locale);

}  // namespace tulv::net::probe
