#include "components/prefetch.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/ascii.h"
#include "components/context.h"
#include "core/core.h"
#include "base/runtime.h"
#include "components/components.h"
#include "components/install.h"
#include "components/texts.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

bool is_leftover_of(std::string_view name, std::string_view kind) {
    if (!name.starts_with(kind) || name.size() == kind.size() || name[kind.size()] != '.') return false;
    const auto rest = name.substr(kind.size() + 1);
    if (rest.ends_with(".zip.pending")) return ascii::is_hex_id(rest.substr(0, rest.size() - 12), 8);
    if (rest.starts_with("staging.")) return ascii::is_hex_id(rest.substr(8), 32);
    if (rest.starts_with("old.")) return ascii::is_hex_id(rest.substr(4), 32);
    return false;
}

// Opens the install gate however the task ends, an abort included.
struct GateOpener {
    Components& components;
    ~GateOpener() { components.cleanup_done(); }
};

}  // namespace

bool is_leftover_name(std::string_view name) {
    return std::any_of(kComponentKinds.begin(), kComponentKinds.end(),
                       [name](ComponentKind kind) { return is_leftover_of(name, kind_name(kind)); });
}

void clean_component_leftovers(const fs::path& data_dir) {
    std::error_code ec;
    fs::directory_iterator it(components_root(data_dir), ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        if (!is_leftover_name(it->path().filename().string())) continue;
        std::error_code removal;
        // remove_all removes a link itself, never what it points to.
        fs::remove_all(it->path(), removal);
    }
}

Task<void> prefetch_components(Context& ctx) {
    {
        GateOpener opener{ctx.components};
        auto clean = [data_dir = ctx.core.data_dir] { clean_component_leftovers(data_dir); };
        co_await blocking(ctx.runtime.blocking_executor(), clean);
    }
    while (!ctx.core.session.is_signed_in()) co_await ctx.components.wiring().sleep(kSignInPoll);
    const auto result = co_await install_component_future(ctx, ComponentKind::voice, Refresh::yes);
    if (result) co_return;
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "component_prefetch_failed",
                   std::nullopt, nlohmann::json{{"component", "voice"}, {"error", result.error()}});
}

void spawn_component_prefetch(Context& ctx) {
    ctx.components.cleanup_pending();
    const auto handle = ctx.spawn(prefetch_components(ctx), "component-prefetch");
    // A stopping program starts no task: nothing will clean, so nothing waits.
    if (!handle) ctx.components.cleanup_done();
}

}  // namespace tulv::components
