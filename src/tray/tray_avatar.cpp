#include "tray/tray_avatar.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/tray_badge.h"
#include "base/runtime.h"
#include "characters/asset_download.h"
#include "net/gateway.h"
#include "net/http_client.h"
#include "os/picture.h"
#include "core/core.h"
#include "tray/context.h"
#include "tray/tray_sync.h"

namespace tulv::tray {
namespace {

constexpr std::string_view kDownloadFailed = "头像下载失败：";

Task<Result<std::string>> download_avatar(std::shared_ptr<net::Client> http, std::string url) {
    if (!characters::is_allowed_asset_url(url)) co_return fail(fmt::format("{}地址不允许", kDownloadFailed));
    if (!http) co_return fail(fmt::format("{}没有下载通道", kDownloadFailed));
    auto request = net::build_request(std::move(http), net::Method::get, std::move(url));
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAvatarTimeout);
    auto client = request.client;
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return fail(fmt::format("{}{}", kDownloadFailed, response.error().text));
    if (response->status() < 200 || response->status() > 299)
        co_return fail(fmt::format("{}HTTP {}", kDownloadFailed, response->status()));
    co_return co_await net::gateway::read_limited_body(*response, kAvatarBodyLimit);
}

}  // namespace

Task<void> refresh_tray_avatar(const Context& ctx, std::string url) {
    auto body = co_await download_avatar(ctx.media_http, url);
    Result<shell::TrayImage> made = fail(body ? std::string() : body.error());
    if (body) {
        const os::PictureCodec* codec = ctx.picture_codec;
        if (!codec) {
            made = fail(std::string("无法解码头像：没有图片解码器"));
        } else {
            std::function<Result<shell::TrayImage>()> make = [&body, codec] { return shell::make_tray_avatar(*body, *codec); };
            made = co_await blocking(ctx.blocking, std::move(make));
        }
    }
    TrayAvatar avatar;
    if (made) {
        avatar = std::make_shared<const shell::TrayImage>(std::move(*made));
    } else {
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "tray_avatar_not_made", std::nullopt,
                       nlohmann::json{{"url", url}, {"error", made.error()}});
    }
    if (ctx.state.icon_up.load()) store_tray_avatar(ctx.state, url, std::move(avatar));
    post_tray_sync(ctx);
}

void start_tray_avatar(const Context& ctx, std::string url) {
    (void)ctx.spawn(refresh_tray_avatar(ctx, std::move(url)), "tray_avatar");
}

}  // namespace tulv::tray
