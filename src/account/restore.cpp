#include "account/restore.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "account/companion.h"
#include "account/dates.h"
#include "account/login_window.h"
#include "account/session_check.h"
#include "account/verify.h"
#include "net/routes.h"
#include "account/context.h"
#include "base/guarded.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "shell/loop.h"

namespace tulv::account::restore {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Pending {
    std::optional<verify::Verified> result;
    std::shared_ptr<WakeAll::Ticket> waiter;
};

Task<void> verify_into(std::shared_ptr<Guarded<Pending>> pending, net::ServiceHandle service, Credentials credentials,
                       std::shared_ptr<net::Client> client) {
    auto outcome = co_await verify::verify_session(std::move(service), std::move(credentials), std::move(client));
    std::shared_ptr<WakeAll::Ticket> waiter;
    {
        auto held = pending->lock_ignoring_poison();
        held->result = std::move(outcome);
        waiter = std::move(held->waiter);
    }
    if (waiter) waiter->fire();
}

class Run {
public:
    Run(Context& ctx, Sleep sleep) : m_ctx(ctx), m_sleep(std::move(sleep)), m_started(Clock::now()) {}

    void log(LogLevel level, std::string_view event, json data) {
        data["elapsedMs"] = std::chrono::duration_cast<milliseconds>(Clock::now() - m_started).count();
        log::log_event(m_ctx.logger, LogModule::app, level, event, std::nullopt, std::move(data));
    }

    void set_state(std::optional<RestoreState> state) { login_window::set_restore_state(m_ctx, state); }

    Task<void> open_login() {
        auto& ctx = m_ctx;
        auto open = [&ctx] { (void)login_window::open_login_window(ctx); };
        co_await run_on_main(ctx.shell.loop, open);
    }

    // Opens the login window once per run to show a failure.
    Task<void> show_login() {
        if (m_login_shown) co_return;
        m_login_shown = true;
        co_await open_login();
    }

    // Ends when the player cancelled or asked again since `seen`, or when
    // the limit passed.
    Task<WaitEnd> wait(std::uint64_t seen, std::optional<milliseconds> limit) {
        auto& session = m_ctx.session;
        auto ticket = session.restore_wake.listen(co_await asio::this_coro::executor);
        // Checked after the registration, so a firing in between is not lost;
        // the counter catches a request made while nobody waited.
        if (session.restore_cancelled.load() || session.restore_attempts.load() != seen) co_return WaitEnd::woken;
        auto slept = co_await m_sleep(ticket, limit);
        co_return slept;
    }

    // Runs the verification in a task of its own and waits for it or for
    // the player's cancellation, whichever comes first; nothing after a
    // cancellation (the verification is then aborted).
    Task<std::optional<verify::Verified>> verify_unless_cancelled(Credentials credentials) {
        auto& session = m_ctx.session;
        auto pending = std::make_shared<Guarded<Pending>>();
        auto task = m_ctx.spawn(verify_into(pending, m_ctx.service(), credentials, m_ctx.sign_in.service_http),
                                "session_verify");
        if (!task) co_return std::nullopt;
        for (;;) {
            auto ticket = session.restore_wake.listen(co_await asio::this_coro::executor);
            {
                auto held = pending->lock_ignoring_poison();
                if (held->result) co_return std::move(held->result);
                held->waiter = ticket;
            }
            if (session.restore_cancelled.load()) {
                task.abort();
                co_return std::nullopt;
            }
            co_await ticket->wait(std::nullopt);
        }
    }

    // An update that began installing ends the restore too: its window is
    // the only one that may come up.
    bool should_end(bool optimistic) {
        auto& session = m_ctx.session;
        return session.restore_cancelled.load() || (!optimistic && session.is_signed_in()) ||
               m_ctx.update_window.active();
    }

    std::optional<Account> cached_account(const Credentials& credentials) {
        const auto text = read_file(m_ctx.data_dir / kAccountCacheFile);
        if (!text) return std::nullopt;
        auto account = read_account_text(*text);
        if (!account || !check_account(*account) || account->id != credentials.account_id) return std::nullopt;
        return std::move(*account);
    }

    Context& m_ctx;
    Sleep m_sleep;
    Clock::time_point m_started;
    bool m_login_shown = false;
};

WaitEnd after_wait(WaitEnd end, std::uint32_t& attempt) {
    if (end == WaitEnd::woken) {
        attempt = 2;
    } else if (attempt < UINT32_MAX) {
        ++attempt;
    }
    return end;
}

Task<WaitEnd> clock_sleep(std::shared_ptr<WakeAll::Ticket> ticket, std::optional<milliseconds> limit) {
    std::optional<Clock::duration> wait_for;
    if (limit) wait_for = *limit;
    auto end = co_await ticket->wait(wait_for);
    co_return end;
}

// The restore's own show: its outcome is the show's business, the restore
// goes on either way.
Task<void> show_verified_choice(Context& ctx, std::string character_id) {
    auto show = ctx.companion.show_character(std::move(character_id));
    (void)co_await std::move(show);
}

}  // namespace

milliseconds optimistic_retry_delay(std::uint32_t attempt) {
    if (attempt <= 2) return std::chrono::seconds(10);
    if (attempt == 3) return std::chrono::seconds(20);
    return std::chrono::seconds(30);
}

milliseconds retry_delay(std::uint32_t attempt) {
    if (attempt <= 2) return std::chrono::seconds(5);
    if (attempt == 3) return std::chrono::seconds(10);
    if (attempt == 4) return std::chrono::seconds(20);
    return std::chrono::seconds(30);
}

void spawn_session_restore(Context& ctx) {
    if (!ctx.sign_in.saved) return;
    ctx.spawn(restore_session(ctx, clock_sleep), "session_restore");
}

Task<void> restore_session(Context& ctx, Sleep sleep) {
    Run run(ctx, std::move(sleep));
    auto& session = ctx.session;
    const auto root = ctx.data_dir;
    auto* saved = ctx.sign_in.saved;
    if (!saved) co_return;
    const auto pool = ctx.runtime.blocking_executor();
    auto clear = [saved, root] { return saved->clear_credentials(root); };

    // The process's first read of the saved sign-in, on the blocking pool:
    // the store may take seconds to answer. From here on the sign-in lives
    // in memory, where service calls read it.
    auto load = [saved, root] { return saved->load_credentials(root); };
    auto loaded = co_await blocking(pool, load);
    if (!loaded) {
        (void)co_await blocking(pool, clear);
        run.log(LogLevel::error, "session_restore", json{{"outcome", "invalid_file"}, {"error", loaded.error()}});
        co_await run.open_login();
        co_return;
    }
    if (!*loaded) {
        run.log(LogLevel::info, "session_restore", json{{"outcome", "missing"}});
        co_await run.open_login();
        co_return;
    }
    const Credentials credentials = std::move(**loaded);

    std::optional<std::string> refused;
    if (credentials.expires_at <= unix_seconds_now()) {
        refused = "expired";
    } else if (auto known = net::routes::is_route_url(ctx.routes, credentials.endpoint); !known || !*known) {
        refused = "endpoint_changed";
    }
    if (refused) {
        (void)co_await blocking(pool, clear);
        run.log(LogLevel::info, "session_restore", json{{"outcome", *refused}});
        co_await run.open_login();
        co_return;
    }

    ctx.logger.register_secret(credentials.token);
    session.restore_cancelled.exchange(false);
    bool optimistic = false;
    std::optional<std::string> cached_character;

    auto read_cache = [&run, &credentials] { return run.cached_account(credentials); };
    auto cached = co_await blocking(pool, read_cache);
    if (cached && cached->current_character_id) {
        cached_character = cached->current_character_id;
        auto started = co_await companion::start_companion(ctx, std::move(*cached), credentials);
        if (started) {
            optimistic = true;
            run.log(LogLevel::info, "session_restore_cached", json{{"accountId", credentials.account_id}});
        }
    }
    if (!optimistic) run.set_state(RestoreState::connecting);
    std::uint32_t attempt = 1;

    for (;;) {
        if (run.should_end(optimistic)) {
            run.set_state(std::nullopt);
            co_return;
        }
        const std::uint64_t seen = session.restore_attempts.load();
        if (run.m_login_shown) run.set_state(RestoreState::connecting);

        auto verified = co_await run.verify_unless_cancelled(credentials);
        if (!verified) {
            run.set_state(std::nullopt);
            co_return;
        }
        if (run.should_end(optimistic)) {
            run.set_state(std::nullopt);
            co_return;
        }
        verify::Verified outcome = std::move(*verified);

        if (Account* account = outcome ? &*outcome : nullptr) {
            run.log(LogLevel::info, "session_restore_verified",
                    json{{"accountId", credentials.account_id}, {"attempt", attempt}, {"optimistic", optimistic}});
            if (optimistic) {
                companion::save_account_cache(*account, root);
                (void)companion::store_verified_account(ctx.account, *account);
                // The service knows of a newer choice than the cached account
                // the companion started with: show that one instead.
                if (account->current_character_id && account->current_character_id != cached_character)
                    ctx.spawn(show_verified_choice(ctx, *account->current_character_id), "show-verified-character");
                co_return;
            }
            auto started = co_await companion::start_companion(ctx, std::move(*account), credentials);
            if (started) {
                run.set_state(std::nullopt);
                co_await companion::close_login_window(ctx);
                co_return;
            }
            if (ctx.update_window.active()) {
                run.set_state(std::nullopt);
                co_return;
            }
            run.log(LogLevel::error, "session_start_failed", json{{"error", started.error()}});
            run.set_state(RestoreState::failed);
            co_await run.show_login();
            co_await run.wait(seen, std::nullopt);
            attempt = 2;
            continue;
        }

        const auto& failure = outcome.error();
        switch (failure.kind) {
            case verify::VerifyError::rejected: {
                const bool cleared = (co_await blocking(pool, clear)).has_value();
                run.set_state(std::nullopt);
                run.log(LogLevel::warn, "session_restore_rejected",
                        json{{"error", failure.text}, {"attempt", attempt}});
                if (optimistic) {
                    co_await session_check::restart_or_sign_out(ctx, cleared, failure.text);
                } else {
                    co_await run.open_login();
                }
                co_return;
            }
            case verify::VerifyError::signature_rejected:
                run.log(LogLevel::warn, "session_restore_update_required",
                        json{{"error", failure.text}, {"attempt", attempt}});
                run.set_state(RestoreState::update_required);
                co_await run.show_login();
                co_await run.wait(seen, std::nullopt);
                attempt = 2;
                continue;
            case verify::VerifyError::invalid:
                run.log(LogLevel::error, "session_restore_incompatible",
                        json{{"error", failure.text}, {"attempt", attempt}});
                if (optimistic) remove_account_cache(root);
                run.set_state(RestoreState::failed);
                co_await run.show_login();
                co_await run.wait(seen, std::nullopt);
                attempt = 2;
                continue;
            case verify::VerifyError::unavailable: break;
        }

        // Unreachable: the saved sign-in always stays.
        if (optimistic) {
            const auto end = co_await run.wait(seen, optimistic_retry_delay(attempt));
            after_wait(end, attempt);
            continue;
        }
        if (attempt == 1 && !run.m_login_shown) {
            run.log(LogLevel::warn, "session_restore_retry_quiet", json{{"error", failure.text}});
            co_await run.wait(seen, kQuietRetry);
            attempt = 2;
            continue;
        }
        const auto delay = retry_delay(attempt);
        run.log(LogLevel::error, "session_restore_unavailable",
                json{{"error", failure.text},
                     {"tokenPreserved", true},
                     {"attempt", attempt},
                     {"retrySeconds", std::chrono::duration_cast<std::chrono::seconds>(delay).count()}});
        run.set_state(RestoreState::offline);
        co_await run.show_login();
        const auto end = co_await run.wait(seen, delay);
        after_wait(end, attempt);
    }
}

}  // namespace tulv::account::restore
