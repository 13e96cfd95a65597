#include "game/run_delivery.h"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "commands/call.h"
#include "core/core.h"
#include "game/context.h"
#include "log/logger.h"
#include "net/gateway.h"
#include "shell/loop.h"
#include "shell/opener.h"

namespace tulv::game::run_delivery {
namespace {

namespace fs = std::filesystem;
namespace gw = net::gateway;

constexpr std::chrono::seconds kTimeLimit{20};

// The folder holds what the service handed over for this player alone.
Result<> make_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail(ec.message());
    return {};
}

Task<Result<>> store(Executor pool, fs::path file, std::string bytes) {
    std::function<Result<>()> folder = [dir = file.parent_path()] { return make_private_folder(dir); };
    auto made = co_await blocking(pool, std::move(folder));
    if (!made) co_return fail(std::string(kNotSaved));
    auto written = co_await write_file_atomic(std::move(pool), std::move(file), std::move(bytes));
    if (!written) co_return fail(std::string(kNotSaved));
    co_return Result<>{};
}

}  // namespace

std::string refused_text(unsigned status) { return "没取到她交出来的东西（HTTP " + std::to_string(status) + "）。"; }

fs::path delivery_file(const fs::path& data_dir, std::string_view run) {
    return data_dir / "work" / "deliveries" / (std::string(run) + ".html");
}

Task<Result<>> open_delivery(commands::Call call, std::string run) {
    auto& ctx = call.context<Context>();
    if (!is_uuid_v7_hex(run)) co_return fail(std::string(kBadRun));
    auto service = ctx.core.service();
    if (!service) co_return fail(std::string(gw::kNoService));
    auto base = gw::service_url(*service);
    if (!base) co_return std::unexpected(std::move(base).error());
    if (!*base) co_return fail(std::string(gw::kNoService));
    auto request = gw::service_get(service->service_http, **base + "/api/workspace/runs/" + run + "/delivery");
    auto saved = gw::service_credentials(*service);
    if (!saved) co_return std::unexpected(std::move(saved).error());
    auto token = gw::check_token(*saved);
    if (!token) co_return std::unexpected(std::move(token).error());
    gw::set_bearer(request, std::move(*token));
    request.timeout = kTimeLimit;
    auto answer = co_await gw::gateway_send(service, std::move(request));
    if (!answer) co_return fail(std::string(kNotFetched));
    if (answer->status() < 200 || answer->status() > 299) co_return fail(refused_text(answer->status()));
    auto body = co_await gw::read_limited_body(*answer, kDeliveryLimit);
    if (!body) co_return std::unexpected(std::move(body).error());

    auto file = delivery_file(ctx.core.data_dir, run);
    auto stored = co_await store(ctx.runtime.blocking_executor(), file, std::move(*body));
    if (!stored) co_return stored;

    // The launcher is the desktop's: it is asked from the main thread.
    auto launched = std::make_shared<Result<>>(fail(std::string(kNoBrowser)));
    std::function<void()> launch = [&ctx, launched, path = file.string()] {
        if (ctx.opener.open_file(path)) *launched = Result<>{};
    };
    const bool ran = co_await shell::run_on_main(ctx.shell.loop, std::move(launch));
    if (!ran || !*launched) co_return fail(std::string(kNoBrowser));
    const nlohmann::json data{{"run", run}};
    ctx.analytics.analytics_event("delivery_opened", data);
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::info, "delivery_opened", std::nullopt,
                   data);
    co_return Result<>{};
}

}  // namespace tulv::game::run_delivery
