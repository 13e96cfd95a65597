// The tray refresh on the fake tray: the menu built once and then kept in
// line with the view, skipped while the view is unchanged, rewritten whole
// when forced; texts from the player's language only; the tooltip and the
// icon image from the current character; the avatar cache kept small.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/setup.h"
#include "core/state.h"
#include "characters/catalog.h"
#include "settings/locale_store.h"
#include "support/app_fixture.h"
#include "support/dev_service_catalogue.h"
#include "support/test_helpers.h"
#include "support/poll.h"
#include "tray/context.h"
#include "tray/tray_sync.h"

namespace tulv::app {
namespace {

// Catalogue ids are UUIDv7 in hex.
constexpr std::string_view kRain = "0193c0de0a0170008000000000000001";

using nlohmann::json;
using tulv::testing::show;

struct Tray : ::testing::Test {
    void SetUp() override { SetUp(tulv::testing::development_catalogue().value(), "zh"); }
    void SetUp(const json& catalogue, const std::string& locale) {
        auto& texts = f.app->core().catalogue.state;
        ASSERT_TRUE(settings::locale_store::accept_catalog(texts, catalogue));
        ASSERT_TRUE(settings::locale_store::store_locale(texts, locale));
        f.app->tray_state().icon_up = true;
        shell::TrayIconOptions options;
        options.id = std::string(tray::kTrayId);
        options.tooltip = "Tulv";
        ASSERT_TRUE(f.tray.create_icon(std::move(options)));
    }

    testing::FakeTrayIcon& icon() { return *f.tray.icon(tray::kTrayId); }
    // The calls since `from` that touched the menu.
    std::vector<std::string> menu_calls(std::size_t from) {
        std::vector<std::string> out;
        const auto& calls = f.tray.calls();
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].starts_with("set_entry") || calls[i].starts_with("set_menu") ||
                calls[i].starts_with("insert_entry"))
                out.push_back(calls[i]);
        return out;
    }
    std::string text(std::string_view id) { return icon().entry(id) ? icon().entry(id)->text : "(none)"; }

    tulv::testing::AppFixture f;
};

// Until the setup step puts the icon up, a refresh does nothing (it is no
// failure that the icon is not there yet); from then on a missing icon is.
TEST(TrayBeforeSetup, NoRefreshRunsUntilTheIconIsUp) {
    tulv::testing::AppFixture f;
    auto& texts = f.app->core().catalogue.state;
    ASSERT_TRUE(settings::locale_store::accept_catalog(texts, tulv::testing::development_catalogue().value()));
    ASSERT_TRUE(settings::locale_store::store_locale(texts, "zh"));
    struct Case {
        bool icon_up;
        std::string want;
        // The icon's look-ups so far: a refresh that runs looks it up once.
        std::size_t lookups;
    };
    const Case cases[] = {{false, "ok", 0}, {true, "error: 托盘不存在。", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon_up);
        f.app->tray_state().icon_up = c.icon_up;
        EXPECT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::forced)), c.want);
        EXPECT_EQ(f.tray.lookups(tray::kTrayId), c.lookups);
    }
}

TEST_F(Tray, TheMenuFollowsTheViewAndSkipsWhatIsUnchanged) {
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    EXPECT_EQ(text("toggle"), "显示角色");  // hidden at start
    EXPECT_EQ(text("quiet-morning"), "安静到明早");
    EXPECT_EQ(icon().entry("toggle")->accelerator, shell::parse_shortcut("Ctrl+Shift+H").value());
    EXPECT_EQ(icon().entry("capture-area")->accelerator, shell::parse_shortcut("Ctrl+Alt+X").value());
    EXPECT_FALSE(icon().entry("quiet-off")->enabled);
    EXPECT_TRUE(icon().entry("quiet-fullscreen")->checked);
    EXPECT_EQ(icon().entry("restart"), nullptr);

    // Unchanged: nothing in the menu is touched. Forced: every entry again.
    auto from = f.tray.calls().size();
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    EXPECT_TRUE(menu_calls(from).empty());
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::forced)), "ok");
    EXPECT_EQ(menu_calls(from).size(), 22u);

    // A change of the view rewrites the menu in the new language.
    ASSERT_TRUE(settings::locale_store::store_locale(f.app->core().catalogue.state, "en"));
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    EXPECT_EQ(text("toggle"), "Hide her");
    EXPECT_EQ(text("quit"), "Quit");
}

TEST_F(Tray, AnUpdateWaitingAddsRestartOnce) {
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    f.app->tray_state().update_waiting = true;
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::forced)), "ok");
    const auto& calls = f.tray.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "insert_entry tulv restart 0"), 1);
    EXPECT_EQ(icon().menu().front().id, "restart");
    EXPECT_EQ(text("restart"), "重启以更新");
}

TEST_F(Tray, AnUnparsableCaptureShortcutShowsNoAccelerator) {
    f.app->core().settings.lock().value()->capture_shortcut = "Ctrl+";
    ASSERT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "ok");
    EXPECT_EQ(icon().entry("capture-area")->accelerator, std::nullopt);
}

struct TrayWithoutAText : Tray {
    void SetUp() override {
        auto catalogue = tulv::testing::development_catalogue().value();
        catalogue["messages"]["zh"].erase("tray.quietOff");
        Tray::SetUp(catalogue, "zh");
    }
};

TEST_F(TrayWithoutAText, AMissingTextFailsTheMenuButNotTheTooltip) {
    f.app->core().settings.lock().value()->capture_shortcut = "Ctrl+Alt+X";
    characters::catalog::Entry rain;
    rain.id = kRain;
    rain.name = "小雨";
    tulv::testing::write_file(characters::catalog::catalog_path(f.root.path()), characters::catalog::write_catalog({rain}));
    ASSERT_TRUE(core::change_state(f.app->core(), [](core::AppSnapshot& s) { s.characterId = std::string(kRain); }));

    EXPECT_EQ(show(tray::sync_tray(*f.app->contexts().tray, tray::TrayRefresh::unforced)), "error: 托盘文案缺 tray.quietOff。");
    // The catalogue is read off the main thread; its answer asks for a refresh.
    (void)tulv::testing::wait_until([&] { return icon().tooltip() == "小雨"; }, std::chrono::seconds(10), [&] {
        f.shell.drain_main();
        tulv::testing::sleep_a_little();
    });
    EXPECT_EQ(icon().tooltip(), "小雨");
    EXPECT_EQ(text("toggle"), "(none)");  // the menu was never built
    // The application's own icon, as the character has no avatar.
    ASSERT_TRUE(icon().image());
    EXPECT_EQ(icon().image()->width, 16u);
}

TEST(TrayAvatarCache, TheCacheKeepsAtMost32Entries) {
    tray::TrayState tray;
    tray.icon.lock().value()->wanted_avatar_url = "https://a/7";
    for (int i = 0; i < 33; ++i) {
        tray::store_tray_avatar(tray, "https://a/" + std::to_string(i), nullptr);
        EXPECT_LE(tray.icon.lock().value()->avatars.size(), tray::kAvatarCacheLimit);
    }
    // The 33rd result cleared all but the wanted one first.
    const auto& avatars = tray.icon.lock().value()->avatars;
    EXPECT_EQ(avatars.size(), 2u);
    EXPECT_TRUE(avatars.contains("https://a/7"));
    EXPECT_TRUE(avatars.contains("https://a/32"));
}

}  // namespace
}  // namespace tulv::app
