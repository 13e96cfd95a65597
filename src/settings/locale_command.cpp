#include "settings/locale_command.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "settings/context.h"
#include "net/gateway.h"
#include "net/http_client.h"
#include "net/probe.h"
#include "net/routes.h"
#include "base/runtime.h"
#include "shell/loop.h"
#include "shell/windows.h"
#include "base/ids.h"
#include "base/record_json.h"
#include "base/wake.h"

namespace tulv::settings::locale_command {
namespace {

using Json = nlohmann::json;
using log::LogLevel;
using log::LogModule;

// How one attempt ended.
struct Attempt {
    enum class Kind { success, retryable, final } kind = Kind::final;
    std::optional<net::Response> response;
    std::string reason;                  // retryable: "http", "timeout", "connect", "request"
    std::optional<std::uint16_t> status;  // retryable with a response
    std::string message;                 // final
};

std::string status_message(std::uint16_t status) {
    return "玩家语言配置请求失败（HTTP " + std::to_string(status) + "）。";
}

Task<Attempt> attempt_once(std::shared_ptr<const Source> source, std::string base_url) {
    auto request = net::gateway::service_get(source->catalogue.http, base_url + "/api/player-i18n");
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestLimit);
    auto sent = net::gateway::gateway_send(source->fetching->service(), std::move(request));
    auto outcome = co_await std::move(sent);
    Attempt attempt;
    if (outcome) {
        const std::uint16_t status = outcome->status();
        if (status >= 200 && status <= 299) {
            attempt.kind = Attempt::Kind::success;
            attempt.response = std::move(*outcome);
        } else if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
            attempt.kind = Attempt::Kind::retryable;
            attempt.reason = "http";
            attempt.status = status;
        } else {
            attempt.message = status_message(status);
        }
        co_return attempt;
    }
    const auto& failure = outcome.error();
    attempt.kind = Attempt::Kind::retryable;
    if (is_timeout(failure)) {
        attempt.reason = "timeout";
    } else if (is_connect(failure)) {
        attempt.reason = "connect";
    } else if (failure.kind == net::TransportError::send) {
        attempt.reason = "request";
    } else {
        attempt.kind = Attempt::Kind::final;
        attempt.message = std::string(kReadFailed);
    }
    co_return attempt;
}

// The cached document when the file holds one the store accepts.
Task<std::optional<Json>> accepted_cache(std::shared_ptr<const Source> source) {
    auto read = settings::locale_store::read_catalog_cache(source->pool, source->data_dir);
    auto cached = co_await std::move(read);
    if (!cached || !settings::locale_store::accept_catalog(source->catalogue.state, *cached)) co_return std::nullopt;
    co_return cached;
}

// Clears the refresh flag however the refresh ends, also when it is dropped.
struct RefreshingReset {
    std::atomic<bool>& flag;
    ~RefreshingReset() { flag.exchange(false); }
};

Json status_json(const std::optional<std::uint16_t>& status) { return status ? Json(*status) : Json(nullptr); }

}  // namespace

unsigned retry_seconds(std::uint32_t attempt) { return 5u * std::min<std::uint32_t>(attempt, 6); }

Task<Result<Json>> get_player_i18n(std::shared_ptr<const Source> source, std::string label) {
    if (auto current = settings::locale_store::current_document(source->catalogue.state)) co_return *current;

    auto from_cache = accepted_cache(source);
    if (auto cached = co_await std::move(from_cache)) {
        if (!source->catalogue.refreshing.exchange(true)) source->fetching->start_refresh(refresh_player_i18n(source));
        co_return std::move(*cached);
    }

    auto base = source->fetching->base_url();
    if (!base) co_return fail(base.error());
    if (!*base) co_return fail(std::string(net::gateway::kNoService));
    const std::string base_url = **base;
    const std::string request_id = new_request_id();
    std::uint32_t attempt_number = 1;

    for (;;) {
        auto open = source->fetching->window_open(label);
        if (!co_await std::move(open)) co_return fail(std::string(kWindowClosed));

        auto sent = attempt_once(source, base_url);
        Attempt attempt = co_await std::move(sent);
        if (attempt.kind == Attempt::Kind::final) co_return fail(attempt.message);
        if (attempt.kind == Attempt::Kind::success) {
            auto read = net::gateway::read_limited_body(*attempt.response, kBodyLimit);
            auto body = co_await std::move(read);
            if (!body) co_return fail(body.error());
            auto parsed = record::read_json<nlohmann::json>(*body, record::RepeatedKeys::later_wins);
            if (!parsed) co_return fail(std::string(settings::locale_store::kProtocolError));
            Json document = std::move(*parsed);
            if (auto accepted = settings::locale_store::accept_catalog(source->catalogue.state, document); !accepted)
                co_return fail(accepted.error());
            auto write = settings::locale_store::write_catalog_cache(source->pool, source->data_dir, std::move(*body));
            if (auto written = co_await std::move(write); !written) {
                log::log_event(source->logger, LogModule::app, LogLevel::warn, "player_i18n_cache_save_failed",
                                   request_id, Json{{"error", written.error()}});
            }
            if (attempt_number > 1) {
                log::log_event(source->logger, LogModule::app, LogLevel::info, "player_i18n_recovered",
                                   request_id, Json{{"attempt", attempt_number}, {"window", label}});
            }
            co_return document;
        }
        if (attempt_number == 1) {
            auto again = accepted_cache(source);
            if (auto cached = co_await std::move(again)) {
                log::log_event(source->logger, LogModule::app, LogLevel::info, "player_i18n_cached", request_id,
                                   Json{{"reason", attempt.reason}, {"status", status_json(attempt.status)},
                                        {"window", label}});
                co_return std::move(*cached);
            }
        }
        const unsigned seconds = retry_seconds(attempt_number);
        log::log_event(source->logger, LogModule::app, LogLevel::warn, "player_i18n_retry", request_id,
                           Json{{"attempt", attempt_number},
                                {"reason", attempt.reason},
                                {"retrySeconds", seconds},
                                {"status", status_json(attempt.status)},
                                {"window", label}});
        auto pause = source->fetching->wait(std::chrono::seconds(seconds));
        co_await std::move(pause);
        if (attempt_number < std::numeric_limits<std::uint32_t>::max()) ++attempt_number;
    }
}

Task<void> refresh_player_i18n(std::shared_ptr<const Source> source) {
    RefreshingReset reset{source->catalogue.refreshing};
    auto base = source->fetching->base_url();
    if (!base || !*base) co_return;
    auto sent = attempt_once(source, **base);
    Attempt attempt = co_await std::move(sent);
    if (attempt.kind != Attempt::Kind::success) co_return;
    auto read = net::gateway::read_limited_body(*attempt.response, kBodyLimit);
    auto body = co_await std::move(read);
    if (!body) co_return;
    auto document = record::read_json<nlohmann::json>(*body, record::RepeatedKeys::later_wins);
    if (!document || !settings::locale_store::accept_catalog(source->catalogue.state, *document)) co_return;
    auto write = settings::locale_store::write_catalog_cache(source->pool, source->data_dir, std::move(*body));
    (void)co_await std::move(write);
}

namespace {

Task<bool> window_open_on_main(shell::Loop& loop, shell::Windows& windows, std::string label) {
    auto found = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> look = [&windows, found, label] {
        for (const auto& open : windows.window_labels())
            if (open == label) found->store(true);
    };
    auto ran = run_on_main(loop, std::move(look), std::chrono::seconds(5));
    // A loop that no longer runs has no windows left to answer.
    if (!co_await std::move(ran)) co_return false;
    co_return found->load();
}

// The command's own reach: the settings record of the application.
class ContextFetching final : public Fetching {
public:
    explicit ContextFetching(Context& ctx) : m_ctx(ctx) {}

    Result<std::optional<std::string>> base_url() const override { return net::gateway::service_url(m_ctx.routes); }
    Task<bool> window_open(std::string label) const override {
        return window_open_on_main(m_ctx.loop, m_ctx.windows, std::move(label));
    }
    Task<void> wait(std::chrono::seconds seconds) const override { return sleep_for(seconds); }
    void start_refresh(Task<void> task) const override { m_ctx.spawn(std::move(task), "refresh_player_i18n"); }
    net::ServiceHandle service() const override { return m_ctx.service(); }

private:
    Context& m_ctx;
};

}  // namespace

Task<Result<Json>> get_player_i18n_command(commands::Call call) {
    auto& ctx = call.context<Context>();
    auto source = std::make_shared<const Source>(Source{
        ctx.catalogue,
        ctx.data_dir,
        ctx.logger,
        ctx.runtime.blocking_executor(),
        std::make_shared<const ContextFetching>(ctx),
    });
    auto task = get_player_i18n(std::move(source), call.label);
    co_return co_await std::move(task);
}

Result<> set_player_locale(const commands::Call& call, std::string locale) {
    const auto& store = call.services->locale;
    const std::string tag = net::routes::normalise_locale(locale);
    // Without a loaded catalogue no tag is offered.
    const bool offered = store ? TRY(store->offers(tag)) : false;
    if (!offered) return fail(std::string(kLocaleUnsupported));
    const bool changed = TRY(store->store(tag));
    // The probe keeps its own copy of the locale and measures again only
    // when it differs; it does nothing before the start-up wired the service.
    net::probe::set_player_locale(call.context<Context>().service(), tag);
    if (changed) store->refresh_catalogue(tag);
    if (call.services->settings) call.services->settings->tray_sync();
    return {};
}

Result<bool> CatalogueLocale::offers(std::string_view tag) {
    return settings::locale_store::offers_locale(m_catalogue.state, tag);
}

Result<bool> CatalogueLocale::store(const std::string& tag) {
    return settings::locale_store::store_locale(m_catalogue.state, tag);
}

}  // namespace tulv::settings::locale_command
