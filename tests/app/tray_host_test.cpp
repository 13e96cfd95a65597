// The tray end to end, as a desktop panel sees it: the real AppIndicator
// icon registered with a StatusNotifier host on the test's session bus, its
// title, its image (the character's round badge, faded while she is hidden
// or quiet) and its menu in the player's language, whose entries the host
// clicks.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/setup.h"
#include "net/routes.h"
#include "core/state.h"
#include "app/status_host.h"
#include "characters/asset_download.h"
#include "characters/catalog.h"
#include "shell/config.h"
#include "settings/locale_store.h"
#include "shell/tray_linux.h"
#include "support/app_fixture.h"
#include "support/dev_service.h"
#include "support/dev_service_avatars.h"
#include "support/dev_service_catalogue.h"
#include "support/test_helpers.h"
#include "tray/tray_actions.h"
#include "tray/context.h"
#include "tray/tray_sync.h"

namespace tulv::app {
namespace {

// Catalogue ids are UUIDv7 in hex.
constexpr std::string_view kHostRain = "0193c0de0a0170008000000000000001";

// The application with the real tray; the other platform parts are fakes
// whose posted work the GTK loop runs here.
struct TrayThroughHost : ::testing::Test {
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // GLib keeps the session bus only while someone holds it. In the
        // program something always does; here the indicator of one case
        // was its last holder, and the next case's indicator raced the
        // connection being torn down and made again, and never registered.
        static GDBusConnection* const session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
    }

    void SetUp() override {
        ASSERT_FALSE(host.error()) << *host.error();
        service = tulv::testing::DevService::start({}).value();
        tulv::testing::add_dev_avatars(*service);
        tray = shell::create_linux_tray(runtime.blocking_executor()).value();
        settings::player_settings::PlayerSettings settings;
        auto core = std::make_unique<core::AppCore>(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                                    log::Logger(root / "work/logs", "host"), settings,
                                                    initial_state(settings, 0));
        Platform platform{fx_shell, *tray, shortcuts, launch_at_login, nullptr, nullptr, nullptr};
        platform.picture_codec = &os::linux_picture_codec();
        Parts parts;
        parts.media_http = net::make_client(runtime.executor(), characters::asset_client_config()).value();
        app = std::make_unique<App>(std::move(platform), runtime, std::move(core), std::move(parts));
        app->core().session.set_signed_in(true);
        auto& texts = app->core().catalogue.state;
        ASSERT_TRUE(settings::locale_store::accept_catalog(texts, tulv::testing::development_catalogue().value()));
        ASSERT_TRUE(settings::locale_store::store_locale(texts, "zh"));
        auto pet = shell::config::pet_window();
        pet.visible = false;
        ASSERT_TRUE(fx_shell.create_window(pet));

        characters::catalog::Entry rain;
        rain.id = kHostRain;
        rain.name = "小雨";
        rain.avatarUrl = tulv::testing::dev_avatar_url(*service, "avatar.png");
        tulv::testing::write_file(characters::catalog::catalog_path(root.path()),
                                  characters::catalog::write_catalog({rain}));

        app->tray_state().icon_up = true;
        shell::TrayIconOptions options;
        options.id = std::string(tray::kTrayId);
        options.tooltip = "Tulv";
        options.on_menu = [this](const std::string& id) { tray::on_tray_menu(*app->contexts().tray, id); };
        ASSERT_TRUE(tray->create_icon(std::move(options)));
        ASSERT_TRUE(host.wait_for_item());
        ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) {
            s.characterId = std::string(kHostRain);
            s.overlayVisible = true;
        }));
        fx_shell.windows.at("pet").visible = true;
    }
    void TearDown() override { runtime.stop(); }

    // Turns the GTK loop and the fake shell's posted work until `done`.
    bool until(const std::function<bool()>& done) {
        return tulv::testing::turn_loop_until(
            [&] {
                fx_shell.drain_main();
                return done();
            },
            std::chrono::seconds(20));
    }
    // The alpha at the icon's centre, none while it is not a 64 × 64 badge.
    std::optional<int> badge_alpha() {
        const std::string file = host.icon_file();
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        if (!pixbuf) return std::nullopt;
        std::optional<int> alpha;
        if (gdk_pixbuf_get_width(pixbuf) == 64 && gdk_pixbuf_get_n_channels(pixbuf) == 4)
            alpha = gdk_pixbuf_get_pixels(pixbuf)[32 * gdk_pixbuf_get_rowstride(pixbuf) + 32 * 4 + 3];
        g_object_unref(pixbuf);
        return alpha;
    }
    std::optional<tulv::testing::HostMenuEntry> entry(const std::string& label) { return host.find(label); }
    // The top entries as the host reads them now, with their ids.
    std::string labels() {
        std::string out;
        for (const auto& e : host.layout()) out += e.label + "#" + std::to_string(e.id) + " ";
        return out;
    }
    // The check mark of the entry, -1 while the menu has none by that label.
    int mark(const std::string& label) {
        const auto found = entry(label);
        return found ? found->toggle_state : -1;
    }
    bool enabled(const std::string& label) {
        const auto found = entry(label);
        return found && found->enabled;
    }
    bool muted() { return app->core().settings.lock().value()->muted; }
    // Set once the stored switch has been applied to the companion state.
    int volume() { return core::read_state(app->core()).value().replyVolume; }

    tulv::testing::StatusHost host;
    tulv::testing::TempDir root;
    std::unique_ptr<tulv::testing::DevService> service;
    tulv::testing::FakeShell fx_shell;
    tulv::testing::FakeShortcuts shortcuts;
    tulv::testing::FakeLaunchAtLogin launch_at_login;
    Runtime runtime;
    std::unique_ptr<shell::Tray> tray;
    std::unique_ptr<App> app;
};

TEST_F(TrayThroughHost, NameBadgeAndMenuFollowTheCompanion) {
    ASSERT_TRUE(until([&] { return host.title() == "小雨"; }));
    ASSERT_TRUE(until([&] { return badge_alpha() == 255; }));
    // The host reads the menu apart from the icon, after the sync's menu phase.
    ASSERT_TRUE(until([&] { return entry("隐藏角色").has_value(); }));
    ASSERT_TRUE(entry("安静一小时"));

    // Hidden: the badge fades to 45 % of its alpha.
    ASSERT_TRUE(core::change_state(app->core(), [](core::AppSnapshot& s) { s.overlayVisible = false; }));
    ASSERT_TRUE(until([&] { return badge_alpha() == 115; }));
    ASSERT_TRUE(until([&] { return entry("显示角色").has_value(); }));

    // English after a change of the player's language.
    ASSERT_TRUE(settings::locale_store::store_locale(app->core().catalogue.state, "en"));
    tray::post_tray_sync(*app->contexts().tray);
    ASSERT_TRUE(until([&] { return entry("Show her").has_value(); }));
    ASSERT_TRUE(until([&] { return entry("Quit").has_value(); }));
}

TEST_F(TrayThroughHost, MuteAndQuietActWithTheirMarksFollowing) {
    ASSERT_TRUE(until([&] { return entry("静音").has_value(); }));
    const auto mute = *entry("静音");
    EXPECT_EQ(mute.toggle_type, "checkmark");
    EXPECT_EQ(mute.toggle_state, 0);

    // What each side shows when the state does not follow.
    const auto seen = [&] {
        return "muted " + std::to_string(muted()) + ", volume " + std::to_string(volume()) + ", mark " +
               std::to_string(mark("静音"));
    };
    ASSERT_TRUE(host.click(mute.id)) << host.last_call_error();
    ASSERT_TRUE(until([&] { return muted() && volume() == 0 && mark("静音") == 1; })) << seen();
    EXPECT_TRUE(settings::player_settings::load_player_settings(root.path()).value().muted);
    ASSERT_TRUE(host.click(mute.id)) << host.last_call_error();
    ASSERT_TRUE(until([&] { return !muted() && volume() == 100 && mark("静音") == 0; })) << seen();
    EXPECT_FALSE(settings::player_settings::load_player_settings(root.path()).value().muted);

    // The menu is rebuilt as the state follows the switch; the host reads
    // it again until the rebuilt one is there.
    std::optional<tulv::testing::HostMenuEntry> quiet;
    ASSERT_TRUE(until([&] { return (quiet = entry("安静一小时")).has_value(); }));
    EXPECT_FALSE(enabled("结束安静"));
    ASSERT_TRUE(host.click(quiet->id)) << host.last_call_error() << "; clicked #" << quiet->id << ", the menu now: " << labels();
    ASSERT_TRUE(until([&] { return core::read_state(app->core()).value().quiet && enabled("结束安静"); }));
    // Quiet fades her badge as hiding does.
    ASSERT_TRUE(until([&] { return badge_alpha() == 115; }));
}

}  // namespace
}  // namespace tulv::app
