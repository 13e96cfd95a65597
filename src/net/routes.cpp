#include "net/routes.h"
#include "base/ascii.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>
#include <set>

#include "base/atomic_write.h"
#include "base/json.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::net::routes {
namespace {

struct RouteList {
    std::vector<Route> routes;
};
BOOST_DESCRIBE_STRUCT(RouteList, (), (routes))

// The shared reading rules: strict JSON in UTF-8, no byte-order mark.
Result<nlohmann::json> parse_file_json(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
    if (!utf8::is_valid(bytes)) return fail("invalid UTF-8");
    return json_io::parse_strict(bytes);
}

bool is_loopback(const boost::urls::url_view& url) {
    // After an authority the path is empty or begins with "/". Boost.URL
    // 1.81 reads "127.0.0.1.example" as the address 127.0.0.1 followed by the
    // path ".example": a name that only begins like a loopback address,
    // which curl would look up and reach.
    const auto path = url.encoded_path();
    if (!path.empty() && path.front() != '/') return false;
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4: return (url.host_ipv4_address().to_uint() >> 24) == 127;
        case boost::urls::host_type::ipv6: return url.host_ipv6_address().is_loopback();
        case boost::urls::host_type::name: return ascii::to_lower(url.host()) == "localhost";
        default: return false;
    }
}

Result<> check_url(const std::string& url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return fail(std::string(kBadUrlPrefix) + url);
    const auto& u = *parsed;
    if (u.has_port() && !u.port().empty() && (u.port().size() > 5 || std::stoul(std::string(u.port())) > 65535))
        return fail(std::string(kBadUrlPrefix) + url);
    const auto scheme = u.scheme_id();
    const bool plain = (scheme == boost::urls::scheme::http || scheme == boost::urls::scheme::https) &&
                       u.has_authority() && !u.encoded_host().empty() && u.encoded_user().empty() &&
                       !u.has_password() && (u.encoded_path().empty() || u.encoded_path() == "/") &&
                       !u.has_query() && !u.has_fragment();
    if (!plain) return fail(std::string(kNotPlainOrigin));
    // A bearer token over plain HTTP to another machine would travel in the clear.
    if (scheme == boost::urls::scheme::http && !is_loopback(u)) return fail(std::string(kHttpsOnly));
    return {};
}

// The player's copy, when it is usable with the shipped default URL.
std::optional<std::pair<std::vector<Route>, std::string>> read_saved(const std::filesystem::path& root,
                                                                      const std::string& default_url) {
    auto bytes = read_file(root / kSavedFile);
    if (!bytes) return std::nullopt;
    auto value = parse_file_json(*bytes);
    if (!value) return std::nullopt;
    auto saved = record::read_value<Saved>(*value);
    if (!saved || saved->origin != default_url) return std::nullopt;
    auto checked = check_routes(std::move(saved->routes));
    if (!checked || checked->front().url != default_url) return std::nullopt;
    return std::make_pair(std::move(*checked), std::move(saved->selected));
}

}  // namespace

std::string normalise_locale(std::string_view locale) { return ascii::to_lower(utf8::trim_white_space(locale)); }

Result<std::vector<Route>> read_route_list(const nlohmann::json& value) {
    auto list = TRY(record::read_value<RouteList>(value));
    return std::move(list.routes);
}

Result<std::vector<Route>> check_routes(std::vector<Route> routes) {
    if (routes.empty()) return fail(std::string(kNoRoutes));
    for (auto& route : routes) {
        while (!route.url.empty() && route.url.back() == '/') route.url.pop_back();
        TRY(check_url(route.url));
        for (auto& locale : route.locales) locale = normalise_locale(locale);
    }
    std::set<std::string> ids;
    for (const auto& route : routes)
        if (route.id.empty() || !ids.insert(route.id).second) return fail(std::string(kBadIds));
    return routes;
}

RouteTable::RouteTable(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}

Result<State*> RouteTable::load() {
    if (State* loaded = m_loaded.load(std::memory_order_acquire)) return loaded;

    auto bytes = read_file(m_data_dir / kServiceFile);
    if (!bytes) return fail("无法读取 " + std::string(kServiceFile) + "：" + bytes.error());
    auto value = parse_file_json(*bytes);
    auto shipped = value ? read_route_list(*value) : fail(value.error());
    if (!shipped) return fail(std::string(kBadServiceFile));
    auto defaults = check_routes(std::move(*shipped));
    if (!defaults)
        return fail("请在 " + std::string(kServiceFile) + " 填写有效的账号服务线路：" + defaults.error());

    GatewayState state;
    state.root = m_data_dir;
    state.defaults = std::move(*defaults);
    if (auto saved = read_saved(m_data_dir, state.default_url())) {
        state.routes = std::move(saved->first);
        const bool known = std::any_of(state.routes.begin(), state.routes.end(),
                                       [&](const Route& r) { return r.id == saved->second; });
        state.selected = known ? saved->second : state.routes.front().id;
    } else {
        state.routes = state.defaults;
        state.selected = state.defaults.front().id;
    }

    std::lock_guard lock(m_install);
    if (State* loaded = m_loaded.load(std::memory_order_acquire)) return loaded;
    m_state = std::make_unique<State>(std::move(state));
    m_loaded.store(m_state.get(), std::memory_order_release);
    return m_state.get();
}

State* RouteTable::loaded() const { return m_loaded.load(std::memory_order_acquire); }

const Route& current_route(const GatewayState& state) {
    for (const auto& route : state.routes)
        if (route.id == state.selected) return route;
    return state.routes.front();
}

Result<Route> selected_route(RouteTable& table) {
    State* state = TRY(table.load());
    auto locked = state->lock_ignoring_poison();
    return current_route(*locked);
}

Result<bool> is_route_url(RouteTable& table, std::string_view url) {
    State* state = TRY(table.load());
    auto locked = state->lock_ignoring_poison();
    for (const auto* list : {&locked->defaults, &locked->routes})
        for (const auto& route : *list)
            if (route.url == url) return true;
    return false;
}

std::pair<std::filesystem::path, Saved> save_route_choice(const GatewayState& state) {
    return {state.root / kSavedFile, Saved{state.default_url(), state.routes, state.selected}};
}

std::string encode_saved(const Saved& saved) { return record::write_json(saved); }

Result<> write_saved_routes(const std::filesystem::path& target, const Saved& saved) {
    const std::string bytes = encode_saved(saved);
    if (!utf8::is_valid(bytes)) return fail(std::string(kSaveEncodeFailed));
    auto written = atomic_write_file(target, bytes);
    if (!written) return fail("无法保存线路：" + written.error());
    return {};
}

bool route_of_url(std::string_view route_url, std::string_view url) {
    if (!url.starts_with(route_url)) return false;
    return url.substr(route_url.size()).starts_with('/');
}

bool is_loopback_url(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    return parsed && is_loopback(*parsed);
}

}  // namespace tulv::net::routes
