// The game window's file picker for real: a display of the test's own
// (Xvfb with `xcompmgr -n`), the real shell with a window labelled "game",
// the command router and the drops state of a real application. The page
// asks for `pick_drop_files`; GTK's own open dialog (no portal runs here)
// comes up over the window, and xdotool types a path into it as a player
// would (Ctrl+L, the path, Enter). The answer lists the file, and the file
// counts as handed over: a send of it passes the check that refuses a path
// the player never gave. The persona editor's card picker goes the same
// way: its dialog offers "PNG / JSON", and the picked PNG card reaches the
// development service, whose draft is the page's answer. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/config.h"
#include "app/command_table.h"
#include "commands/router.h"
#include "drops/drops.h"
#include "shell/bridge.h"
#include "net/http_client.h"
#include "shell/pet_stage.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_persona.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

// Already included by the stage; named here for what this file uses.
#include "support/xlib.h"
#include "support/fake_command_calls.h"
#include <gdk/gdkx.h>

namespace tulv::drops {
namespace {

using namespace std::chrono_literals;
using namespace testing::pet_stage;
using nlohmann::json;

// The world's display and compositor end at the process's exit; the shell
// and the application are left to it (GTK allows one shell per process).
struct PickerStage {
    World* world = nullptr;
    // The account service the card import reaches.
    std::unique_ptr<testing::DevService> service;
    std::unique_ptr<shell::Bridge> bridge;
    std::string failure;
};

// Made at the first case.
PickerStage& stage() {
    static testing::PrivateDisplay display;
    static testing::ChildProcess compositor;
    static PickerStage* s = [] {
        auto* made = new PickerStage;
        made->world = new World(display, compositor);
        made->failure = made->world->failure;
        if (!made->failure.empty()) return made;
        auto& app = *made->world->app;
        made->bridge = std::make_unique<shell::Bridge>(*made->world->shell, shell::config::permission_table());
        made->bridge->attach();
        if (auto installed = app::install_command_router(app, *made->bridge, testing::gated_services()); !installed)
            made->failure = installed.error();
        app.core().session.set_signed_in(true);
        auto service = testing::DevService::start({});
        auto client = net::make_client(made->world->runtime.executor(), net::service_client_config());
        if (!service || !client) {
            made->failure = "no development service";
            return made;
        }
        made->service = std::move(*service);
        testing::add_persona_endpoints(*made->service);
        testing::route_to_dev_service(made->world->root.path(), *made->service);
        app.core().service.set(testing::dev_session_service(made->world->root.path(), app.core().routes, app.core().logger,
                                                     made->world->runtime.executor(), std::move(*client),
                                                     made->service->url()));
        return made;
    }();
    return *s;
}

// The value of `body` run as an async function in the game window's page.
json eval(const std::string& body) {
    std::optional<Result<std::string>> out;
    stage().world->shell->evaluate_script("game", body, [&](Result<std::string> r) { out = std::move(r); });
    if (!pump_until([&] { return out.has_value(); }, 30s) || !*out) return json();
    return json::parse(**out, nullptr, false);
}

// Waits until `body` gives a value that is not null, and gives it.
json wait_for(const std::string& body) {
    json value;
    pump_until([&] { return !(value = eval(body)).is_null(); }, 60s);
    return value;
}

// A picture of the whole display for a person to look at, kept under
// $TULV_SHOTS_DIR when set.
void keep_shot(const std::string& name) {
    if (const char* dir = std::getenv("TULV_SHOTS_DIR"))
        std::system(("import -window root " + (std::filesystem::path(dir) / (name + ".png")).string() + " >/dev/null 2>&1").c_str());
}

// A command invoked by the page, its answer as "ok: <json>" or "error: <text>".
std::string page_invoke(const std::string& command, const json& args) {
    const json answer = eval("try { return {ok: await window.__tulvTest.invoke('" + command + "', " + args.dump() +
                             ")}; } catch (e) { return {error: String(e?.message ?? e)}; }");
    if (answer.contains("ok")) return "ok: " + answer["ok"].dump();
    return "error: " + answer.value("error", answer.dump());
}

constexpr const char* kGameTitle = "Tulv picker test";

// The game window on the test page, opened by the first test that needs it.
Result<> open_game_page() {
    static bool opened = false;
    if (!opened) {
        shell::WindowOptions game;
        game.label = "game";
        game.url = "index.html?view=test";
        game.title = kGameTitle;
        game.size = {640, 480};
        game.visible = true;
        TRY(stage().world->shell->create_window(game));
        opened = true;
    }
    if (wait_for("return window.__tulvTest ? true : null;") != true) return fail("the test page did not load");
    return {};
}

// Starts `command` from the page; its outcome lands in `window.__picked`.
bool start_from_page(const std::string& command, const json& args) {
    return eval("window.__picked = null; window.__tulvTest.invoke('" + command + "', " + args.dump() +
                ").then((v) => { window.__picked = {ok: v}; }, (e) => { window.__picked = {error: String(e)}; });"
                "return true;") == true;
}

// Waits for GTK's open dialog over the game window, then types `path` into
// it as the player would (Ctrl+L, the path) until the dialog has found the
// file; Enter is the caller's. The dialog, or why not.
Result<GtkWindow*> typed_into_dialog(const std::string& path, const std::string& shot) {
    auto& s = stage();
    if (!pump_until([] { return shown_file_dialog() != nullptr; }, 60s)) return fail("the open dialog did not come");
    GtkWindow* dialog = shown_file_dialog();
    // It belongs to the calling window.
    GtkWindow* owner = gtk_window_get_transient_for(dialog);
    if (!owner || std::string(gtk_window_get_title(owner)) != kGameTitle) return fail("the dialog has another owner");
    // A desktop's window manager gives a new dialog the keyboard; none runs
    // here, so the test does that once the server shows it, then types as
    // the player.
    const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(dialog)));
    if (!pump_until([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(s.world->x, xid, &attributes) && attributes.map_state == IsViewable;
        }))
        return fail("the dialog was never viewable");
    XSetInputFocus(s.world->x, xid, RevertToParent, CurrentTime);
    XSync(s.world->x, 0);
    if (!pump_until([&] { return gtk_window_is_active(dialog); }, 30s)) return fail("the dialog took no focus");
    // Ctrl+L opens the location entry and gives it the keyboard before it
    // is on screen: keys that reach it before it is mapped are dropped.
    if (!xdotool("key ctrl+l")) return fail("xdotool failed");
    if (!pump_until(
            [&] {
                GtkWidget* focus = gtk_window_get_focus(dialog);
                return GTK_IS_ENTRY(focus) && gtk_widget_get_mapped(focus);
            },
            30s))
        return fail("the location entry did not take the keyboard");
    if (!xdotool("type --delay 20 '" + path + "'")) return fail("xdotool failed");
    // The dialog looks the typed path up on its own threads: Enter opens
    // once it has found the file, and its Open button says so.
    GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!open || !pump_until([&] { return gtk_widget_is_sensitive(open); }, 30s))
        return fail("the dialog did not find the file");
    keep_shot(shot);
    return dialog;
}

TEST(PickFilesReal, TheDialogTypedIntoAnswersTheFileAndHandsItOver) {
    auto& s = stage();
    ASSERT_EQ(s.failure, "");
    const auto page = open_game_page();
    ASSERT_TRUE(page) << page.error();

    testing::TempDir files;
    const auto chosen = (files.path() / "report-2026.txt").string();
    const auto other = (files.path() / "other.txt").string();
    testing::write_file(chosen, "picked");
    testing::write_file(other, "never picked");

    ASSERT_TRUE(start_from_page("pick_drop_files", json::object()));
    const auto typed = typed_into_dialog(chosen, "pick-files-typed");
    ASSERT_TRUE(typed) << typed.error();
    ASSERT_TRUE(xdotool("key Return"));

    const json picked = wait_for("return window.__picked;");
    EXPECT_EQ(picked, (json{{"ok", {chosen}}})) << picked.dump();
    EXPECT_TRUE(pump_until([] { return shown_file_dialog() == nullptr; }, 30s));
    EXPECT_TRUE(s.world->app->drops().check_handed_over({chosen}));

    // A send of the picked file passes the check (and goes on to its own
    // fate); one of a file never picked is refused.
    const auto sent = page_invoke("send_drop", {{"files", {chosen}}, {"target", "study"}});
    EXPECT_TRUE(sent.starts_with("ok: \"")) << sent;
    EXPECT_EQ(page_invoke("send_drop", {{"files", {other}}, {"target", "study"}}),
              "error: " + std::string(kNotHandedOver));
    EXPECT_EQ(page_invoke("send_drop", {{"files", {chosen, other}}, {"target", "study"}}),
              "error: " + std::string(kNotHandedOver));
}

TEST(PickFilesReal, TheCardPickerOffersPngAndJsonAndItsPngCardBecomesADraft) {
    auto& s = stage();
    ASSERT_EQ(s.failure, "");
    const auto page = open_game_page();
    ASSERT_TRUE(page) << page.error();
    // Named as a camera names it: the filter must show it all the same.
    testing::TempDir files;
    const auto card = (files.path() / "HANA.PNG").string();
    // A picture card cut to what the service reads: the signature, a tEXt
    // chunk and the end.
    const std::string text = std::string("chara\0", 6) + "Hana雨";
    const std::string png_with_text = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0", 3) +
                                      char(text.size()) + "tEXt" + text + std::string(4, '\0') +
                                      std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    testing::write_file(card, png_with_text);

    ASSERT_TRUE(start_from_page("import_persona_card", json{{"character", testing::kDevRain}}));
    const auto typed = typed_into_dialog(card, "card-picker-typed");
    ASSERT_TRUE(typed) << typed.error();
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(*typed));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "PNG / JSON");
    // It lists the card by its upper-case name, and no other kind of file.
    const auto lists = [&](const char* name) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return bool(gtk_file_filter_filter(filter, &info));
    };
    EXPECT_TRUE(lists("HANA.PNG"));
    EXPECT_TRUE(lists("hana.Json"));
    EXPECT_FALSE(lists("HANA.TXT"));
    ASSERT_TRUE(xdotool("key Return"));

    const json picked = wait_for("return window.__picked;");
    ASSERT_TRUE(picked.contains("ok")) << picked.dump();
    EXPECT_EQ(picked["ok"]["name"], "HANA.PNG");
    EXPECT_EQ(picked["ok"]["custom"]["notes"], "图片卡：Hana雨") << picked.dump();
    EXPECT_TRUE(pump_until([] { return shown_file_dialog() == nullptr; }, 30s));
}

}  // namespace
}  // namespace tulv::drops
