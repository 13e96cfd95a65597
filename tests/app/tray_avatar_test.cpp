// The avatar task against the development service's media host over real
// sockets: each picture format made or refused, failed downloads, the body
// limit, and the cache entry and refresh that every outcome leaves.

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "characters/asset_download.h"
#include "net/http_client.h"
#include "support/app_fixture.h"
#include "support/dev_service.h"
#include "support/dev_service_avatars.h"
#include "support/test_helpers.h"
#include "tray/context.h"
#include "tray/tray_avatar.h"
#include "tray/tray_sync.h"

namespace tulv::app {
namespace {

using nlohmann::json;

TEST(TrayAvatar, MakesWhatItCanAndRemembersWhatFailed) {
    auto service = tulv::testing::DevService::start({}).value();
    tulv::testing::add_dev_avatars(*service);
    tulv::testing::AppFixture f({}, [](Platform& platform) { platform.picture_codec = &os::linux_picture_codec(); }, {},
                                [](Runtime& runtime) {
                                    Parts parts;
                                    parts.media_http =
                                        net::make_client(runtime.executor(), characters::asset_client_config()).value();
                                    return parts;
                                });
    f.app->tray_state().icon_up = true;

    struct Case {
        std::string_view name;
        std::string want;  // "made", or the start of the logged error
    };
    const Case cases[] = {
        {"avatar.png", "made"},
        {"avatar.jpg", "made"},
        {"avatar.webp", "made"},
        {"avatar.bmp", "made"},
        {"avatar.gif", "无法解码头像：不支持 GIF 图片"},
        {"avatar-304", "头像下载失败：HTTP 304"},
        {"avatar-500", "头像下载失败：HTTP 500"},
        {"avatar-over-limit", "账号服务响应超过限制。"},
        // Read whole, then refused as no picture at all.
        {"avatar-at-limit", "无法解码头像：无法识别的图片格式"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = tulv::testing::dev_avatar_url(*service, c.name);
        f.app->tray_state().icon.lock().value()->requested_avatar_url = url;
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        auto run = [](App* app, std::string url, std::shared_ptr<std::promise<void>> done) -> Task<void> {
            co_await tray::refresh_tray_avatar(*app->contexts().tray, std::move(url));
            done->set_value();
        };
        (void)f.app->spawn(run(f.app.get(), url, done), "test");
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);

        auto cache = f.app->tray_state().icon.lock().value();
        ASSERT_TRUE(cache->avatars.contains(url));
        EXPECT_EQ(cache->requested_avatar_url, std::nullopt);
        const auto& avatar = cache->avatars.at(url);
        if (c.want == "made") {
            ASSERT_TRUE(avatar);
            EXPECT_EQ(avatar->width, 64u);
            EXPECT_EQ(avatar->rgba.size(), 64u * 64u * 4u);
            continue;
        }
        EXPECT_FALSE(avatar);
        log::flush_log();
        std::string logged;
        for (const auto& line : tulv::testing::read_lines(f.root / "work/logs/app.jsonl"))
            if (auto parsed = json::parse(line); parsed["event"] == "tray_avatar_not_made" && parsed["data"]["url"] == url)
                logged = parsed["data"]["error"];
        EXPECT_TRUE(logged.starts_with(c.want)) << logged;
    }
}

}  // namespace
}  // namespace tulv::app
