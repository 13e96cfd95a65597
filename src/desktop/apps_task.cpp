#include "desktop/apps_task.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "desktop/context.h"
#include "core/core.h"
#include "account/device.h"
#include "base/record_json.h"
#include "commands/call.h"
#include "log/logger.h"
#include "net/service_context.h"
#include "net/service_call.h"
#include "settings/locale_store.h"

namespace tulv::desktop {
namespace {

using nlohmann::json;
using std::chrono::seconds;
namespace ps = settings::player_settings;
namespace sc = net::service_call;

constexpr std::uint64_t kDaySeconds = 86'400;

// What the configuration says of the scan: a days count of another form is
// none, as is zero (the default applies).
struct ScanConfig {
    std::optional<std::uint64_t> appsScanDays;
};
BOOST_DESCRIBE_STRUCT(ScanConfig, (), (appsScanDays))
constexpr record::Rules json_rules(const ScanConfig*) {
    return {.fields = {{{.member = "appsScanDays", .lenient = true}}}};
}

// The account's profile of the apps, any value; absent: null.
struct AccountApps {
    json appsProfile;
};
BOOST_DESCRIBE_STRUCT(AccountApps, (), (appsProfile))
constexpr record::Rules json_rules(const AccountApps*) { return {.absent = record::Absent::keeps_default}; }

struct Switch {
    bool enabled = false;
    std::optional<std::uint64_t> scanned_at;
};

void log_apps(Context& ctx, log::LogLevel level, std::string_view event, json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

std::uint64_t wall_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<seconds>(now).count()));
}

// The program's own inputs: the platform's list and the system clock.
class ProgramApps final : public AppsTaskInputs {
public:
    explicit ProgramApps(Context& ctx) : m_ctx(ctx) {}
    std::vector<App> read_apps() override { return m_ctx.installed_apps->read_installed_apps(); }
    std::uint64_t now_seconds() override { return wall_seconds(); }

private:
    Context& m_ctx;
};

// Days far beyond any wait would overflow the seconds: they only need to be
// longer than the longest wait.
std::uint64_t interval_of(std::uint64_t days) {
    return days > UINT64_MAX / kDaySeconds ? UINT64_MAX : days * kDaySeconds;
}

seconds capped(std::uint64_t wait) {
    return seconds(static_cast<seconds::rep>(std::min<std::uint64_t>(wait, kLongestWait.count())));
}

std::unexpected<Failure<AppsError>> failed(std::string text) { return fail(AppsError::other, std::move(text)); }

// The service names a device it does not know by its code: the one failure
// the pass retries soon.
std::unexpected<Failure<AppsError>> service_failed(sc::ServiceFailure failure) {
    const auto kind = failure.code == kDeviceNotFound ? AppsError::unknown_device : AppsError::other;
    return fail(kind, std::move(failure.text));
}

Result<Switch> read_switch(Context& ctx) {
    auto locked = ctx.core.settings.lock();
    if (!locked) return fail(std::string(ps::kReadError));
    return Switch{(*locked)->apps_enabled, (*locked)->apps_scanned_at};
}

Task<Result<>> store_scanned_at(Context& ctx, std::optional<std::uint64_t> at) {
    std::function<Result<>()> job = [&ctx, at] {
        return ps::update_player_settings_field(ctx.core.settings, ctx.core.data_dir, at);
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(job));
}

Task<Result<std::string>> apps_path(Context& ctx) {
    std::function<Result<std::string>()> job = [dir = ctx.core.data_dir]() -> Result<std::string> {
        const std::string id = TRY(account::device::device_id(dir));
        return TRY(account::device::device_path(id)) + "/apps";
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(job));
}

Task<AppsPass> remove_list(Context& ctx, std::string path, std::optional<std::uint64_t> scanned_at) {
    if (!scanned_at) co_return kLongestWait;
    auto removed = co_await sc::service_call(ctx.core.service(), net::Method::post, path + "/remove", std::nullopt,
                                             std::nullopt);
    if (!removed) co_return service_failed(std::move(removed).error());
    auto cleared = co_await store_scanned_at(ctx, std::nullopt);
    if (!cleared) co_return failed(std::move(cleared).error());
    log_apps(ctx, log::LogLevel::info, "apps_removed", json::object());
    co_return kLongestWait;
}

// The scan on the blocking pool; whatever escapes it is a failed scan.
Task<Result<std::vector<App>>> run_scan(Context& ctx, AppsTaskInputs& inputs) {
    std::function<Result<std::vector<App>>()> job = [&inputs]() -> Result<std::vector<App>> {
        try {
            return inputs.read_apps();
        } catch (...) {
            return fail(std::string(kScanFailed));
        }
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(job));
}

json upload_body(const std::vector<App>& apps, std::string locale) {
    json list = json::array();
    for (const auto& item : apps) list.push_back(app_json(item));
    return json{{"apps", std::move(list)}, {"locale", std::move(locale)}};
}

std::int64_t millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

Task<AppsPass> upload_when_due(Context& ctx, AppsTaskInputs& inputs, std::string path,
                                      std::optional<std::uint64_t> scanned_at) {
    auto config = co_await sc::service_call(ctx.core.service(), net::Method::get, "/api/config", std::nullopt,
                                            std::nullopt);
    const Result<json> config_reply = config ? Result<json>(std::move(*config)) : fail(std::move(config.error().text));
    const std::uint64_t interval = interval_of(scan_days(config_reply));
    const std::uint64_t now = inputs.now_seconds();
    if (scanned_at) {
        const std::uint64_t due = *scanned_at > UINT64_MAX - interval ? UINT64_MAX : *scanned_at + interval;
        if (now < due) co_return capped(due - now);
    }

    const auto start = std::chrono::steady_clock::now();
    auto apps = co_await run_scan(ctx, inputs);
    if (!apps) co_return failed(std::move(apps).error());
    const std::int64_t read_ms = millis_since(start);
    auto locale = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!locale) co_return failed(std::move(locale).error());
    const std::size_t count = apps->size();
    auto sent = co_await sc::service_call(ctx.core.service(), net::Method::post, path,
                                          upload_body(*apps, std::move(*locale)), std::nullopt);
    if (!sent) co_return service_failed(std::move(sent).error());
    auto stored = co_await store_scanned_at(ctx, inputs.now_seconds());
    if (!stored) co_return failed(std::move(stored).error());
    log_apps(ctx, log::LogLevel::info, "apps_uploaded",
             json{{"count", count}, {"readMs", read_ms}, {"totalMs", millis_since(start)}});
    co_return capped(interval);
}

}  // namespace

std::uint64_t scan_days(const Result<json>& config) {
    if (!config) return kDefaultScanDays;
    const auto read = record::read_value<ScanConfig>(*config);
    if (!read) log::log_unreadable_json("apps_scan_config", read.error());
    const auto days = read ? read->appsScanDays.value_or(0) : 0;
    return days == 0 ? kDefaultScanDays : days;
}

Task<AppsPass> apps_pass(Context& ctx, AppsTaskInputs& inputs) {
    if (!ctx.core.session.is_signed_in()) co_return kSignedOutDelay;
    const auto state = read_switch(ctx);
    if (!state) co_return failed(state.error());
    auto path = co_await apps_path(ctx);
    if (!path) co_return failed(std::move(path).error());
    if (!state->enabled) co_return co_await remove_list(ctx, std::move(*path), state->scanned_at);
    co_return co_await upload_when_due(ctx, inputs, std::move(*path), state->scanned_at);
}

seconds settle_pass(Context& ctx, AppsTaskState& state, const AppsPass& outcome) {
    if (outcome) {
        state.last_logged.reset();
        return *outcome;
    }
    const auto& failure = outcome.error();
    if (state.last_logged != failure.text) {
        log_apps(ctx, log::LogLevel::warn, "apps_failed", json{{"error", failure.text}});
        state.last_logged = failure.text;
    }
    return failure.kind == AppsError::unknown_device ? kUnknownDeviceDelay : kFailureDelay;
}

Task<void> apps_scan_task(Context& ctx, AppsTaskInputs& inputs) {
    AppsTaskState state;
    for (;;) {
        const auto outcome = co_await apps_pass(ctx, inputs);
        const seconds delay = settle_pass(ctx, state, outcome);
        co_await ctx.apps.wake.wait(delay);
    }
}

namespace {

// The task with the program's inputs, which live in its frame.
Task<void> scan_installed_apps(Context& ctx) {
    ProgramApps inputs(ctx);
    co_await apps_scan_task(ctx, inputs);
}

}  // namespace

void spawn_apps_scan(Context& ctx) {
    if (!ctx.installed_apps) return;
    ctx.spawn(scan_installed_apps(ctx), "apps-scan");
}

Task<Result<json>> apps_profile(commands::Call call) {
    auto reply = co_await sc::await_service_request(net::Method::get, call.context<Context>().core.service(), "/api/account",
                                                    std::nullopt, std::nullopt);
    if (!reply) co_return std::unexpected(std::move(reply).error());
    auto read = record::read_value<AccountApps>(*reply);
    if (!read) {
        log::log_unreadable_json("account_apps", read.error());
        co_return json(nullptr);
    }
    co_return std::move(read->appsProfile);
}

}  // namespace tulv::desktop
