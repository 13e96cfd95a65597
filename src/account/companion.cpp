#include "account/companion.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <optional>
#include <string>

#include "account/context.h"
#include "commands/gate.h"
#include "commands/window_guards.h"
#include "base/runtime.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/windows.h"
#include "base/atomic_write.h"
#include "base/wake.h"

namespace tulv::account::companion {

void save_account_cache(const Account& account, const std::filesystem::path& root) {
    (void)atomic_write_file(root / kAccountCacheFile, write_account(account));
}

Result<> store_verified_account(VerifiedAccount& slot, std::optional<Account> account) {
    auto held = slot.slot.lock();
    if (!held) return fail(std::string(kProfileStateBroken));
    **held = std::move(account);
    return {};
}

Task<Result<>> start_companion(Context& ctx, Account account, Credentials credentials) {
    // Nothing of the account is kept while an update installs: the next
    // start signs in again.
    if (ctx.update_window.active()) co_return fail(std::string(commands::kUpdatingRefusal));
    const auto root = ctx.data_dir;
    auto cache = [account, root] { save_account_cache(account, root); };
    co_await blocking(ctx.runtime.blocking_executor(), cache);

    if (auto stored = store_verified_account(ctx.account, std::move(account)); !stored)
        co_return fail(stored.error());
    if (auto set = ctx.session.set_identity(SessionIdentity{credentials.endpoint, credentials.account_id}); !set)
        co_return fail(set.error());
    ctx.session.set_signed_in(true);
    std::optional<Result<>> started;
    try {
        started = co_await ctx.companion_start.start_companion_job();
    } catch (...) {
        // The job ended without an answer (it threw or was cancelled).
    }
    if (started && *started) co_return Result<>{};
    const std::string failure = started ? started->error() : std::string(kStartCrashed);
    // A start whose first window did not come up is no start: the next
    // sign-in or restore must find the marks as before, and nothing the job
    // showed stays on screen.
    ctx.session.set_signed_in(false);
    (void)ctx.session.set_identity(std::nullopt);
    if (auto cleared = store_verified_account(ctx.account, std::nullopt); !cleared) co_return fail(cleared.error());
    auto hide = [&ctx] {
        const auto labels = ctx.shell.windows.window_labels();
        for (const std::string_view label : {commands::window_guards::kPet, commands::window_guards::kOnboarding})
            if (std::find(labels.begin(), labels.end(), label) != labels.end()) (void)ctx.shell.windows.hide(label);
    };
    co_await run_on_main(ctx.shell.loop, hide);
    co_return fail(failure);
}

Task<void> close_login_window(Context& ctx) {
    const std::string login(commands::window_guards::kLogin);
    // Registered before the event goes out, so that an answer that comes at
    // once is not missed.
    auto left = ctx.session.login_left_wake.listen(co_await asio::this_coro::executor);
    auto emitted = std::make_shared<std::atomic<bool>>(false);
    auto tell = [&ctx, login, emitted] {
        const auto labels = ctx.shell.windows.window_labels();
        if (std::find(labels.begin(), labels.end(), login) == labels.end()) return;
        ctx.shell.pages.emit_to(login, std::string(kLoginLeaveEvent), "null");
        emitted->store(true);
    };
    if (!co_await run_on_main(ctx.shell.loop, tell)) co_return;
    if (!emitted->load()) co_return;
    co_await left->wait(std::chrono::steady_clock::duration(kLeaveLimit));
    auto close = [&ctx, login] { (void)ctx.shell.windows.close(login); };
    co_await run_on_main(ctx.shell.loop, close);
}

}  // namespace tulv::account::companion
