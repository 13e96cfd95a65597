#include "net/probe.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/gather.h"
#include "base/runtime.h"
#include "net/http_client.h"

namespace tulv::net::probe {
namespace {

constexpr auto kSampleLimit = std::chrono::seconds(5);
// Every sample ends within its own limit; this one only stops a probe that
// does not from holding the measurement for ever.
constexpr auto kMeasureLimit = kSampleLimit + std::chrono::seconds(1);

Task<Median> probe_route(ServiceHandle app, std::string url) {
    if (!app->probe_http) co_return std::nullopt;
    const auto start = app->monotonic_now();
    auto request = net::build_request(app->probe_http, net::Method::get, url + "/health");
    request.timeout = kSampleLimit;
    auto client = app->probe_http;
    auto reply = co_await client->execute(std::move(request));
    if (!reply || reply->status() < 200 || reply->status() > 299) co_return std::nullopt;
    co_return std::chrono::duration_cast<std::chrono::nanoseconds>(app->monotonic_now() - start);
}

// Clears `probing` on every way out of a probe, abortion included. A start
// that came after this probe's last decision would otherwise be lost (a
// locale change never measured): it gets a probe of its own.
struct ProbingFlag {
    routes::State* state;
    ServiceHandle app;
    ~ProbingFlag() {
        bool late = false;
        bool late_force = false;
        {
            auto locked = state->lock_ignoring_poison();
            locked->probing = false;
            late = std::exchange(locked->probe_again, false);
            late_force = std::exchange(locked->probe_again_force, false);
        }
        if (late) spawn_route_probe(app, late_force);
    }
};

}  // namespace

Median median_of(std::vector<Median> samples) {
    std::stable_sort(samples.begin(), samples.end(), [](const Median& a, const Median& b) {
        if (!a) return false;
        if (!b) return true;
        return *a < *b;
    });
    if (samples.size() < 2) return std::nullopt;
    return samples[1];
}

std::vector<std::size_t> locale_routes(const std::vector<routes::Route>& list, std::string_view locale) {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const bool serves = std::any_of(list[i].locales.begin(), list[i].locales.end(), [&](const std::string& l) {
            return locale == l || (locale.starts_with(l) && locale.substr(l.size()).starts_with('-'));
        });
        if (serves) out.push_back(i);
    }
    return out;
}

namespace {
double seconds_of(std::chrono::nanoseconds d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}
}  // namespace

bool beats_default(std::chrono::nanoseconds candidate, std::chrono::nanoseconds default_median) {
    return seconds_of(candidate) <= kSwitchFactor * seconds_of(default_median);
}

std::optional<std::size_t> choose_route(const std::vector<std::size_t>& candidates, const std::vector<Median>& medians) {
    std::optional<std::size_t> best;
    if (!medians.empty() && medians[0]) {
        for (const auto i : candidates) {
            if (i >= medians.size() || !medians[i] || !beats_default(*medians[i], *medians[0])) continue;
            if (!best || *medians[i] < *medians[*best]) best = i;
        }
        return best ? best : std::optional<std::size_t>(0);
    }
    for (std::size_t i = 0; i < medians.size(); ++i) {
        if (!medians[i]) continue;
        if (!best || *medians[i] < *medians[*best]) best = i;
    }
    return best;
}

nlohmann::json route_latency_log(const std::vector<routes::Route>& list, const std::vector<Median>& medians) {
    auto out = nlohmann::json::object();
    for (std::size_t i = 0; i < medians.size() && i < list.size(); ++i) {
        if (!medians[i]) {
            out[list[i].id] = nullptr;
            continue;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*medians[i]).count();
        out[list[i].id] = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
    }
    return out;
}

Task<std::vector<Median>> measure_routes(ServiceHandle app, std::vector<routes::Route> list) {
    std::vector<Task<Median>> probes;
    for (const auto& route : list)
        for (int s = 0; s < kSamplesPerRoute; ++s) probes.push_back(probe_route(app, route.url));
    auto samples = co_await tulv::gather(std::move(probes), kMeasureLimit);
    std::vector<Median> medians;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<Median> route_samples;
        for (int s = 0; s < kSamplesPerRoute; ++s) {
            auto& sample = samples[i * kSamplesPerRoute + static_cast<std::size_t>(s)];
            route_samples.push_back(sample ? *sample : std::nullopt);
        }
        medians.push_back(median_of(std::move(route_samples)));
    }
    co_return medians;
}

void spawn_route_probe(ServiceHandle app, bool force) {
    if (!app) return;
    auto executor = app->executor;
    spawn(executor, probe_and_select(std::move(app), force), "route_probe");
}

Task<void> probe_and_select(ServiceHandle app, bool force) {
    if (!app->routes) co_return;
    auto loaded = app->routes->load();
    if (!loaded) co_return;
    routes::State* state = *loaded;
    {
        auto locked = state->lock_ignoring_poison();
        if (locked->probing) {
            locked->probe_again = true;
            // Folded starts keep `force` when either asked for it.
            locked->probe_again_force = locked->probe_again_force || force;
            co_return;
        }
        locked->probing = true;
        locked->probe_again = false;
        locked->probe_again_force = false;
    }
    ProbingFlag flag{state, app};

    for (;;) {
        std::vector<routes::Route> list;
        std::optional<std::string> stored_locale;
        {
            auto locked = state->lock_ignoring_poison();
            list = locked->routes;
            stored_locale = locked->probe_locale;
        }
        if (!stored_locale && !force) co_return;
        const std::string locale = stored_locale.value_or("");
        const auto candidates = locale_routes(list, locale);

        std::vector<Median> medians;
        std::optional<std::size_t> choice;
        if (candidates.empty() && !force) {
            choice = 0;
        } else {
            medians = co_await measure_routes(app, list);
            choice = choose_route(candidates, medians);
        }
        const auto latency = route_latency_log(list, medians);

        std::optional<std::pair<std::filesystem::path, routes::Saved>> save;
        routes::Route chosen_route;
        std::string from;
        std::optional<std::string> chosen;
        {
            auto locked = state->lock_ignoring_poison();
            if (locked->probe_again) {
                force = force || locked->probe_again_force;
                locked->probe_again = false;
                locked->probe_again_force = false;
                continue;
            }
            if (choice) {
                chosen = list[*choice].id;
                const bool present = std::any_of(locked->routes.begin(), locked->routes.end(),
                                                 [&](const routes::Route& r) { return r.id == *chosen; });
                if (*chosen != locked->selected && present) {
                    from = locked->selected;
                    locked->selected = *chosen;
                    save = routes::save_route_choice(*locked);
                    chosen_route = routes::current_route(*locked);
                }
            }
        }
        if (!save) {
            const nlohmann::json route = chosen ? nlohmann::json(*chosen) : nlohmann::json(nullptr);
            app->log(log::LogLevel::info, "gateway_route_kept",
                     {{"locale", locale}, {"medianMs", latency}, {"route", route}});
            co_return;
        }
        if (auto written = routes::write_saved_routes(save->first, save->second); !written)
            app->log(log::LogLevel::warn, "gateway_routes_save_failed", {{"error", written.error()}});
        app->log(log::LogLevel::info, "gateway_route_selected",
                 {{"from", from}, {"locale", locale}, {"medianMs", latency}, {"to", *chosen}});
        app->announce_route(chosen_route.id, chosen_route.url);
        co_return;
    }
}

void set_player_locale(ServiceHandle app, std::string_view locale) {
    if (!app || !app->routes) return;
    auto loaded = app->routes->load();
    if (!loaded) return;
    const std::string normalised = routes::normalise_locale(locale);
    {
        auto locked = (*loaded)->lock_ignoring_poison();
        if (locked->probe_locale == normalised) return;
        locked->probe_locale = normalised;
    }
    spawn_route_probe(std::move(app), false);
}

}  // namespace tulv::net::probe
