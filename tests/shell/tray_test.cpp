#include "shell/tray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "shell/tray_linux.h"
#include "shell/tray_menu.h"
#include "support/fake_tray.h"
#include "support/test_helpers.h"
#include "shell/gtk_loop.h"
#include "base/threads.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <sys/wait.h>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace tulv::shell {
namespace {

using testing::show;

Shortcut shortcut(std::string_view text) { return parse_shortcut(text).value(); }

TrayMenuEntry entry(TrayEntryKind kind, std::string id, std::string text) {
    TrayMenuEntry e;
    e.kind = kind;
    e.id = std::move(id);
    e.text = std::move(text);
    return e;
}

TrayMenuEntry item(std::string id, std::string text) { return entry(TrayEntryKind::item, std::move(id), std::move(text)); }

TrayMenuEntry check(std::string id, std::string text, bool checked = false) {
    TrayMenuEntry e = entry(TrayEntryKind::check_item, std::move(id), std::move(text));
    e.checked = checked;
    return e;
}

TrayMenuEntry separator() { return entry(TrayEntryKind::separator, "", ""); }

// The shape of the program's own tray menu.
TrayMenu sample_menu() {
    TrayMenuEntry toggle = item("toggle", "隐藏");
    toggle.accelerator = shortcut("Ctrl+Shift+H");
    TrayMenuEntry click_through = check("click-through", "完全穿透");
    click_through.accelerator = shortcut("Ctrl+Shift+Space");
    TrayMenuEntry quiet_off = item("quiet-off", "结束安静");
    quiet_off.enabled = false;
    TrayMenuEntry quiet = entry(TrayEntryKind::submenu, "quiet", "安静模式");
    quiet.children = {item("quiet-hour", "一小时"), quiet_off, separator(), check("quiet-fullscreen", "全屏时安静", true)};
    return {toggle, click_through, check("mute", "静音"), quiet, separator(), item("settings", "设置"), item("quit", "退出")};
}

TrayImage image(std::uint32_t w, std::uint32_t h) {
    TrayImage img{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.rgba.insert(img.rgba.end(), {std::uint8_t(i * 40), std::uint8_t(255 - i), 7, std::uint8_t(i * 60 + 15)});
    return img;
}

TEST(TrayMenuModel, RefusesBrokenMenus) {
    struct Case {
        std::string name;
        TrayMenu menu;
        std::string want;
    };
    TrayMenuEntry nested_in_item = item("a", "A");
    nested_in_item.children = {item("b", "B")};
    TrayMenuEntry marked_item = item("a", "A");
    marked_item.checked = true;
    TrayMenuEntry named_separator = separator();
    named_separator.id = "sep";
    TrayMenuEntry sub = entry(TrayEntryKind::submenu, "sub", "Sub");
    sub.children = {item("a", "again")};
    const Case cases[] = {
        {"the program's menu", sample_menu(), "ok"},
        {"missing id", {item("", "A")}, "error: 托盘菜单项缺少 id。"},
        {"repeated id", {item("a", "A"), item("a", "B")}, "error: 托盘菜单项 id“a”重复。"},
        {"repeated inside a submenu", {item("a", "A"), sub}, "error: 托盘菜单项 id“a”重复。"},
        {"children outside a submenu", {nested_in_item}, "error: 托盘菜单项“a”不是子菜单，不能包含子项。"},
        {"check mark on an item", {marked_item}, "error: 托盘菜单项“a”不是勾选项。"},
        {"separator with an id", {named_separator}, "error: 托盘菜单的分隔线不能有 id、文字或子项。"},
        {"text with NUL", {item("a", std::string("A\0B", 3))}, "error: 托盘文字含有无效字符。"},
        {"text not UTF-8", {item("a", "\xc3")}, "error: 托盘文字含有无效字符。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = TrayMenuModel::build(c.menu);
        EXPECT_EQ(built ? "ok" : "error: " + built.error(), c.want);
    }
}

TEST(TrayMenuModel, ChangesByIdOrRefusesWithoutChange) {
    auto model = TrayMenuModel::build(sample_menu()).value();
    EXPECT_EQ(show(model.set_checked("quiet-fullscreen", false)), "ok");
    EXPECT_EQ(show(model.set_checked("toggle", true)), "error: 托盘菜单项“toggle”不是勾选项。");
    EXPECT_EQ(show(model.set_text("nope", "x")), "error: 托盘菜单没有“nope”项。");
    EXPECT_EQ(show(model.set_enabled("", true)), "error: 托盘菜单没有“”项。");
    EXPECT_EQ(show(model.insert(0, item("quiet-hour", "重复"))), "error: 托盘菜单项 id“quiet-hour”重复。");
    EXPECT_EQ(show(model.insert(99, item("restart", "重启"))), "ok");
    EXPECT_EQ(model.entries().back().id, "restart");
    EXPECT_FALSE(model.find("quiet-fullscreen").value()->checked);
}

TEST(TrayImageCheck, RefusesImpossibleImages) {
    struct Case {
        TrayImage image;
        std::string want;
    };
    TrayImage short_pixels = image(4, 4);
    short_pixels.rgba.pop_back();
    const Case cases[] = {
        {image(64, 64), "ok"},
        {image(1, 1), "ok"},
        {TrayImage{0, 4, {}}, "error: 托盘图标尺寸不正确：0 × 4。"},
        {TrayImage{1025, 1, std::vector<std::uint8_t>(1025 * 4)}, "error: 托盘图标尺寸不正确：1025 × 1。"},
        {short_pixels, "error: 托盘图标的像素数据与尺寸不符。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(show(check_tray_image(c.image)), c.want);
    }
}

TEST(FakeTray, ChoosesRecordsAndFails) {
    testing::FakeTray tray;
    std::vector<std::string> chosen;
    auto made = tray.create_icon({"tulv", "Tulv", std::nullopt, sample_menu(), [&](const std::string& id) {
                                      chosen.push_back(id);
                                  }});
    ASSERT_TRUE(made);
    auto* icon = tray.icon("tulv");
    EXPECT_TRUE(icon->choose("mute"));
    EXPECT_TRUE(icon->entry("mute")->checked);
    EXPECT_FALSE(icon->choose("quiet-off"));  // disabled
    EXPECT_FALSE(icon->choose("quiet"));      // submenu
    tray.fail_next("托盘不可用。");
    EXPECT_EQ(show(icon->set_entry_text("toggle", "显示")), "error: 托盘不可用。");
    EXPECT_EQ(icon->entry("toggle")->text, "隐藏");
    auto again = tray.create_icon({"tulv", "", std::nullopt, {}, {}});
    EXPECT_EQ(again ? "ok" : again.error(), "托盘图标“tulv”已经存在。");
    EXPECT_EQ(chosen, std::vector<std::string>{"mute"});
    EXPECT_EQ(tray.calls(), (std::vector<std::string>{"create tulv", "set_entry_text tulv toggle 显示", "create tulv"}));
}

// The real tray on the test's display and session bus. No StatusNotifier host
// runs there, so what is checked is what the desktop would be given: the
// indicator's properties and the GTK menu that appindicator exports.
class LinuxTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_display_ok = tulv::testing::start_gtk_on_x11();
    }

    void SetUp() override {
        ASSERT_TRUE(s_display_ok) << "needs an X display: run under xvfb-run";
        auto tray = create_linux_tray(m_pool.get_executor());
        ASSERT_TRUE(tray) << tray.error();
        m_tray = std::move(*tray);
        auto icon = m_tray->create_icon(
            {"tulv", "Tulv", std::nullopt, sample_menu(), [this](const std::string& id) { m_chosen.push_back(id); }});
        ASSERT_TRUE(icon) << icon.error();
        m_icon = *icon;
    }

    AppIndicator* indicator() { return static_cast<AppIndicator*>(native_indicator(*m_icon)); }
    GtkWidget* menu() { return static_cast<GtkWidget*>(native_menu(*m_icon)); }

    static std::string id_of(GtkWidget* w) {
        auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kTrayEntryIdKey));
        return id ? id : "";
    }

    // One line per widget: id, label, check mark, disabled, accelerator.
    static std::string dump(GtkWidget* menu, const std::string& indent = "") {
        std::string out;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* it = children; it; it = it->next) {
            auto* w = GTK_WIDGET(it->data);
            if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
                out += indent + "---\n";
                continue;
            }
            out += indent + id_of(w) + " " + gtk_menu_item_get_label(GTK_MENU_ITEM(w));
            if (GTK_IS_CHECK_MENU_ITEM(w))
                out += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) ? " [x]" : " [ ]";
            if (!gtk_widget_get_sensitive(w)) out += " (disabled)";
            guint key = 0;
            GdkModifierType mods{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(w))), &key, &mods);
            if (key) {
                gchar* name = gtk_accelerator_name(key, mods);
                out += std::string(" ") + name;
                g_free(name);
            }
            out += "\n";
            if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) out += dump(sub, indent + "  ");
        }
        g_list_free(children);
        return out;
    }

    GtkWidget* widget(std::string_view id, GtkWidget* in = nullptr) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(in ? in : menu()));
        GtkWidget* found = nullptr;
        for (GList* it = children; it && !found; it = it->next) {
            auto* w = GTK_WIDGET(it->data);
            if (id_of(w) == id) found = w;
            else if (GTK_IS_MENU_ITEM(w) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)))
                found = widget(id, gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)));
        }
        g_list_free(children);
        return found;
    }

    // Runs the main loop until `count` choices arrived or the deadline passed.
    bool wait_for_choices(std::size_t count) {
        return tulv::testing::turn_loop_until([&] { return m_chosen.size() >= count; });
    }

    static void drain() { tulv::testing::drain_loop(); }

    // The icon's path once the main loop has shown a file other than `before`.
    std::filesystem::path wait_for_icon_other_than(const std::string& before) {
        EXPECT_TRUE(tulv::testing::turn_loop_until([&] { return before != app_indicator_get_icon(indicator()); }));
        return app_indicator_get_icon(indicator());
    }

    static inline bool s_display_ok = false;
    boost::asio::thread_pool m_pool{1};
    std::unique_ptr<Tray> m_tray;
    TrayIcon* m_icon = nullptr;
    std::vector<std::string> m_chosen;
};

constexpr const char* kSampleDump =
    "toggle 隐藏 <Primary><Shift>h\n"
    "click-through 完全穿透 [ ] <Primary><Shift>space\n"
    "mute 静音 [ ]\n"
    "quiet 安静模式\n"
    "  quiet-hour 一小时\n"
    "  quiet-off 结束安静 (disabled)\n"
    "  ---\n"
    "  quiet-fullscreen 全屏时安静 [x]\n"
    "---\n"
    "settings 设置\n"
    "quit 退出\n";

TEST_F(LinuxTrayTest, GivesTheDesktopTheIconAndMenu) {
    EXPECT_STREQ(app_indicator_get_id(indicator()), "tulv");
    EXPECT_STREQ(app_indicator_get_title(indicator()), "Tulv");
    EXPECT_STREQ(app_indicator_get_icon(indicator()), "app.tulv.companion");
    EXPECT_EQ(GTK_WIDGET(app_indicator_get_menu(indicator())), menu());
    EXPECT_EQ(app_indicator_get_status(indicator()), APP_INDICATOR_STATUS_ACTIVE);
    EXPECT_EQ(dump(menu()), kSampleDump);
    EXPECT_EQ(m_tray->find_icon("tulv"), m_icon);
    EXPECT_EQ(m_tray->find_icon("other"), nullptr);
}

TEST_F(LinuxTrayTest, UpdatesEntriesInPlaceWithoutReportingChoices) {
    ASSERT_EQ(show(m_icon->set_tooltip("小葵")), "ok");
    ASSERT_EQ(show(m_icon->set_entry_text("toggle", "显示")), "ok");
    ASSERT_EQ(show(m_icon->set_entry_checked("click-through", true)), "ok");
    ASSERT_EQ(show(m_icon->set_entry_checked("quiet-fullscreen", false)), "ok");
    ASSERT_EQ(show(m_icon->set_entry_enabled("quiet-off", true)), "ok");
    ASSERT_EQ(show(m_icon->set_entry_accelerator("toggle", std::nullopt)), "ok");
    ASSERT_EQ(show(m_icon->set_entry_accelerator("settings", shortcut("Ctrl+Alt+X"))), "ok");
    ASSERT_EQ(show(m_icon->insert_entry(0, item("restart", "重启以更新"))), "ok");
    EXPECT_STREQ(app_indicator_get_title(indicator()), "小葵");
    EXPECT_EQ(dump(menu()),
              "restart 重启以更新\n"
              "toggle 显示\n"
              "click-through 完全穿透 [x] <Primary><Shift>space\n"
              "mute 静音 [ ]\n"
              "quiet 安静模式\n"
              "  quiet-hour 一小时\n"
              "  quiet-off 结束安静\n"
              "  ---\n"
              "  quiet-fullscreen 全屏时安静 [ ]\n"
              "---\n"
              "settings 设置 <Primary><Alt>x\n"
              "quit 退出\n");
    drain();
    EXPECT_TRUE(m_chosen.empty());  // changed marks are no choices
}

TEST_F(LinuxTrayTest, RefusedChangesLeaveTheMenuAlone) {
    struct Case {
        std::string name;
        Result<> result;
        std::string want;
    };
    const Case cases[] = {
        {"unknown id", m_icon->set_entry_text("nope", "x"), "error: 托盘菜单没有“nope”项。"},
        {"mark on an item", m_icon->set_entry_checked("toggle", true), "error: 托盘菜单项“toggle”不是勾选项。"},
        {"repeated id", m_icon->insert_entry(0, item("quit", "退出")), "error: 托盘菜单项 id“quit”重复。"},
        {"bad menu", m_icon->set_menu({item("a", "A"), item("a", "B")}), "error: 托盘菜单项 id“a”重复。"},
        {"bad text", m_icon->set_tooltip("\xff"), "error: 托盘文字含有无效字符。"},
        {"bad image", m_icon->set_image(TrayImage{2, 2, {1, 2, 3}}), "error: 托盘图标的像素数据与尺寸不符。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(c.result), c.want);
    }
    EXPECT_EQ(dump(menu()), kSampleDump);
    EXPECT_STREQ(app_indicator_get_title(indicator()), "Tulv");
    EXPECT_STREQ(app_indicator_get_icon(indicator()), "app.tulv.companion");
}

TEST_F(LinuxTrayTest, ReportsChosenEntriesOnTheMainLoop) {
    gtk_menu_item_activate(GTK_MENU_ITEM(widget("toggle")));
    gtk_menu_item_activate(GTK_MENU_ITEM(widget("mute")));
    gtk_menu_item_activate(GTK_MENU_ITEM(widget("quiet")));  // opens the submenu only
    gtk_menu_item_activate(GTK_MENU_ITEM(widget("quiet-hour")));
    EXPECT_TRUE(m_chosen.empty());  // not from inside GTK's signal
    ASSERT_TRUE(wait_for_choices(3));
    drain();
    EXPECT_EQ(m_chosen, (std::vector<std::string>{"toggle", "mute", "quiet-hour"}));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget("mute"))));
}

TEST_F(LinuxTrayTest, ReplacedMenuReportsItsOwnEntries) {
    ASSERT_EQ(show(m_icon->set_menu({item("quit", "Tulv ✕")})), "ok");
    EXPECT_EQ(dump(menu()), "quit Tulv ✕\n");
    EXPECT_EQ(GTK_WIDGET(app_indicator_get_menu(indicator())), menu());
    gtk_menu_item_activate(GTK_MENU_ITEM(widget("quit")));
    ASSERT_TRUE(wait_for_choices(1));
    EXPECT_EQ(m_chosen, std::vector<std::string>{"quit"});
}

TEST_F(LinuxTrayTest, WritesTheImageAsAPrivatePng) {
    TrayImage first = image(3, 2);
    ASSERT_EQ(show(m_icon->set_image(first)), "ok");
    std::filesystem::path path = wait_for_icon_other_than("app.tulv.companion");
    ASSERT_TRUE(path.is_absolute()) << path;
    struct stat folder{};
    ASSERT_EQ(stat(path.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    GError* error = nullptr;
    GdkPixbuf* read = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(read, nullptr) << error->message;
    ASSERT_EQ(gdk_pixbuf_get_width(read), 3);
    ASSERT_EQ(gdk_pixbuf_get_height(read), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
    const guint8* pixels = gdk_pixbuf_get_pixels(read);
    int stride = gdk_pixbuf_get_rowstride(read);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(std::vector<std::uint8_t>(pixels + row * stride, pixels + row * stride + 12),
                  std::vector<std::uint8_t>(first.rgba.begin() + row * 12, first.rgba.begin() + row * 12 + 12))
            << "row " << row;
    g_object_unref(read);

    // A new image is a new file (hosts reload by name); the old one goes.
    ASSERT_EQ(show(m_icon->set_image(image(2, 2))), "ok");
    std::filesystem::path second = wait_for_icon_other_than(path);
    EXPECT_NE(second, path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(second));

    // Removing the icon, then ending the tray, leaves nothing behind.
    ASSERT_EQ(show(m_tray->remove_icon("tulv")), "ok");
    EXPECT_FALSE(std::filesystem::exists(second));
    m_tray.reset();
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

// The PNG is encoded and written on the blocking pool, never where the loop
// runs; only the last of several images asked for in a row is shown, and the
// others leave no file.
TEST_F(LinuxTrayTest, SavesTheImageOffTheMainThread) {
    std::promise<void> release;
    boost::asio::post(m_pool, [held = release.get_future().share()] { held.wait(); });
    {
        threads::MainThreadScope loop;  // a save here would abort
        ASSERT_EQ(show(m_icon->set_image(image(3, 2))), "ok");
        ASSERT_EQ(show(m_icon->set_image(image(2, 2))), "ok");
    }
    EXPECT_STREQ(app_indicator_get_icon(indicator()), "app.tulv.companion");
    release.set_value();
    const std::filesystem::path shown = wait_for_icon_other_than("app.tulv.companion");
    EXPECT_EQ(shown.filename(), "tulv-2.png");
    m_pool.join();  // both writes done
    drain();        // and their results taken on the loop
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(shown.parent_path()))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"tulv-2.png"});
}

// Only folders whose process has ended go; a running program's folder, our
// own, other names and plain files stay.
TEST(TrayFolders, StaleOnesAreRemovedAtStart) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    tulv::testing::TempDir parent;
    const auto name = [](pid_t pid, std::string_view rest) { return std::string(kTrayFolderPrefix) + std::to_string(pid) + std::string(rest); };
    struct Case { std::string name; bool folder; bool stays; };
    const Case cases[] = {
        {name(ended, "-aB3xYz"), true, false},
        {name(getppid(), "-aB3xYz"), true, true},
        {name(getpid(), "-aB3xYz"), true, true},
        {"tulv-tray-aB3xYz", true, true},  // no owner in the name
        {name(ended, "-aB3xY"), true, true},
        {name(ended, "-aB3xYz") + "x", true, true},
        {"other-" + std::to_string(ended) + "-aB3xYz", true, true},
        {name(ended, "-qQ3xYz"), false, true},
    };
    for (const auto& c : cases) {
        if (c.folder) std::filesystem::create_directories(parent / c.name / "inner");
        else tulv::testing::write_file(parent / c.name, "x");
    }
    EXPECT_EQ(remove_stale_tray_folders(parent.path()), 1u);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(parent / c.name), c.stays) << c.name;
    EXPECT_EQ(tray_folder_owner(name(ended, "-aB3xYz")), ended);
}

TEST_F(LinuxTrayTest, VisibilityAndRemoval) {
    ASSERT_EQ(show(m_icon->set_visible(false)), "ok");
    EXPECT_FALSE(m_icon->is_visible());
    EXPECT_EQ(app_indicator_get_status(indicator()), APP_INDICATOR_STATUS_PASSIVE);
    ASSERT_EQ(show(m_icon->set_visible(true)), "ok");
    EXPECT_TRUE(m_icon->is_visible());

    auto again = m_tray->create_icon({"tulv", "", std::nullopt, {}, {}});
    EXPECT_EQ(again ? "ok" : again.error(), "托盘图标“tulv”已经存在。");
    auto bad_id = m_tray->create_icon({"tulv/..", "", std::nullopt, {}, {}});
    EXPECT_EQ(bad_id ? "ok" : bad_id.error(), "托盘图标 id“tulv/..”不正确。");

    ASSERT_EQ(show(m_tray->remove_icon("tulv")), "ok");
    EXPECT_EQ(m_tray->find_icon("tulv"), nullptr);
    EXPECT_EQ(show(m_tray->remove_icon("tulv")), "error: 托盘图标“tulv”不存在。");
}

TEST_F(LinuxTrayTest, HandlerMayRemoveTheIcon) {
    auto made = m_tray->create_icon({"second", "Tulv", image(1, 1), {item("quit", "退出")},
                                     [this](const std::string& id) {
                                         m_chosen.push_back(id);
                                         EXPECT_EQ(show(m_tray->remove_icon("second")), "ok");
                                     }});
    ASSERT_TRUE(made);
    auto* native = static_cast<GtkWidget*>(native_menu(**made));
    GList* children = gtk_container_get_children(GTK_CONTAINER(native));
    gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
    gtk_menu_item_activate(GTK_MENU_ITEM(children->data));  // a second choice queued behind the first
    g_list_free(children);
    ASSERT_TRUE(wait_for_choices(1));
    drain();
    EXPECT_EQ(m_chosen, std::vector<std::string>{"quit"});  // the second was dropped with the icon
    EXPECT_EQ(m_tray->find_icon("second"), nullptr);
}

TEST_F(LinuxTrayTest, AHandlerThatThrowsLosesOnlyItsOwnChoice) {
    auto made = m_tray->create_icon({"third", "Tulv", image(1, 1), {item("quit", "退出")},
                                     [this](const std::string& id) {
                                         m_chosen.push_back(id);
                                         if (m_chosen.size() == 1) throw std::runtime_error("handler broke");
                                     }});
    ASSERT_TRUE(made);
    auto* native = static_cast<GtkWidget*>(native_menu(**made));
    GList* children = gtk_container_get_children(GTK_CONTAINER(native));
    gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
    gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
    g_list_free(children);
    ASSERT_TRUE(wait_for_choices(2));
    EXPECT_EQ(m_chosen, (std::vector<std::string>{"quit", "quit"}));
}

}  // namespace
}  // namespace tulv::shell
