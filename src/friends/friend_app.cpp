#include "friends/friend_app.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account/verified_account.h"
#include "core/core.h"
#include "friends/context.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "components/components.h"
#include "drops/drops_api.h"
#include "friends/inbox.h"
#include "log/logger.h"
#include "net/service_context.h"

namespace tulv::friends {
namespace {

// The sender as the friend sees them: the onboarding nickname once the
// basics are complete, else the display name; empty without an account.
std::string owner_name(Context& ctx) {
    auto account = account::verified_profile(ctx.core.account);
    if (!account) return {};
    if (account->nickname && account->birth_date && account->gender) return *account->nickname;
    return account->display_name;
}

}  // namespace

std::optional<std::string> announce_delivery(Context& ctx, const Announce& delivered) {
    if (!utf8::trim_white_space(delivered.said).empty()) {
        auto accepted = ctx.talk.accept_said(delivered.said, delivered.delivery);
        if (!accepted) return accepted.error();
        return std::nullopt;
    }
    const auto held = ctx.core.action.lock();
    {
        auto state = ctx.core.state.lock();
        if (!state) return std::string(kCompanionUnreadable);
        if (!(*state)->overlayVisible || (*state)->quiet) return std::string(kCharacterAway);
    }
    if (!ctx.talk.open_file_turn(delivered.delivery)) return std::string(kCharacterBusy);
    return std::nullopt;
}

namespace {

Task<void> landing_task(std::shared_ptr<drops::DropHost> host, FriendFileNotice notice,
                        std::optional<std::string> held_device) {
    if (held_device) {
        auto self = co_await drops::pooled_device_id(host);
        notice.held_here = self && *self == *held_device;
    }
    co_await land_friend_file(host, std::move(notice));
}

}  // namespace

void spawn_friend_file_landing(Context& ctx, std::string id, std::string status, std::string from,
                               std::optional<std::string> held_device) {
    FriendFileNotice notice{std::move(status), std::move(id), std::move(from), false};
    ctx.spawn(landing_task(ctx.drop_host, std::move(notice), std::move(held_device)),
              "friend-file-landing");
}

void spawn_inbox_sync(Context& ctx) { ctx.spawn(inbox_sync(ctx.drop_host), "inbox-sync"); }

namespace {

class InboxSyncOnStart : public drops::LanServerListener {
public:
    explicit InboxSyncOnStart(Context& ctx) : m_ctx(ctx) {}
    void lan_server_started() override { spawn_inbox_sync(m_ctx); }

private:
    Context& m_ctx;
};

}  // namespace

std::shared_ptr<drops::LanServerListener> inbox_sync_on_lan_start(Context& ctx) {
    return std::make_shared<InboxSyncOnStart>(ctx);
}

namespace {

// The program's side of a delivery, on the records the application made.
class AppNeighbours final : public Neighbours {
public:
    explicit AppNeighbours(Context& ctx) : m_ctx(ctx) {}

    Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                 std::optional<nlohmann::json> body) override {
        return net::service_call::service_call(m_ctx.core.service(), method, std::move(path), std::move(body),
                                               std::nullopt);
    }

    Result<std::shared_ptr<net::Client>> transfer_client() override {
        const auto& clients = m_ctx.components.wiring().clients;
        if (!clients) return fail(std::string(drops::kNoClient));
        auto config = net::transfer_client_config();
        // A redirect would take a body or a download past the address rule.
        config.follow_redirects = false;
        return clients->make_client(config);
    }

    void hide_secret(const std::string& secret) override { m_ctx.core.logger.register_secret(secret); }

    void info(std::string_view event, const nlohmann::json& data) override {
        log::log_event(m_ctx.core.logger, log::LogModule::app, log::LogLevel::info, event, std::nullopt, data);
    }

    std::string owner() override { return owner_name(m_ctx); }

    std::optional<std::string> announce(const Announce& delivered) override {
        return announce_delivery(m_ctx, delivered);
    }

private:
    Context& m_ctx;
};

}  // namespace

std::shared_ptr<FriendHost> app_friend_host(Context& ctx) {
    return std::make_shared<FriendHost>(
        FriendHost{.drops = ctx.drop_host, .kept = &ctx.friend_files, .neighbours = std::make_shared<AppNeighbours>(ctx)});
}

}  // namespace tulv::friends
