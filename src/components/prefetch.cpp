#include "components/prefetch.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <system_error>

#include "components/context.h"
#include "core/core.h"
#include "base/runtime.h"
#include "components/components.h"
#include "components/install.h"
#include "components/texts.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

// Opens the install gate however the task ends, an abort included.
struct GateOpener {
    Components& components;
    ~GateOpener() { components.cleanup_done(); }
};

}  // namespace

bool is_leftover_name(std::string_view name) {
    // What an interrupted install leaves: an unfinished download, an
    // extraction never swapped in, a previous folder moved aside.
    return name.ends_with(".pending") || name.find(".staging.") != std::string_view::npos ||
           name.find(".old.") != std::string_view::npos;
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
    while (!ctx.core.session.is_signed_in()) co_await ctx.components.wiring().waits->sleep(kSignInPoll);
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
