#include "shell/tray_linux.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/identity.h"
#include "base/threads.h"
#include "os/glib_ptr_linux.h"
#include "shell/main_loop_linux.h"
#include "shell/tray_menu.h"
#include "log/logger.h"
#include <nlohmann/json.hpp>

namespace tulv::shell {
namespace {

// A chosen entry outlives the icon until the main loop delivers it: the
// handler is reached through a weak reference, so a choice queued just before
// the icon is removed is dropped.
struct TrayDelivery {
    TrayMenuHandler handler;
};

std::string entry_id_of(GtkWidget* widget) {
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kTrayEntryIdKey));
    return id ? id : "";
}

void set_accelerator(GtkWidget* item, const std::optional<Shortcut>& accelerator) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
    if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    if (accelerator) gtk_accelerator_parse(gtk_accelerator(*accelerator).c_str(), &key, &modifiers);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

class LinuxTrayIcon final : public TrayIcon {
public:
    LinuxTrayIcon(std::string id, std::filesystem::path image_dir, Executor blocking, TrayMenuModel model,
                  TrayMenuHandler handler)
        : m_id(std::move(id)),
          m_image_dir(std::move(image_dir)),
          m_blocking(std::move(blocking)),
          m_model(std::move(model)),
          m_delivery(std::make_shared<TrayDelivery>(TrayDelivery{std::move(handler)})) {}

    ~LinuxTrayIcon() override {
        m_shown.reset();
        if (m_indicator) app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        destroy_menu(m_menu);
        m_indicator.reset();
        remove_image_file();
    }

    LinuxTrayIcon(const LinuxTrayIcon&) = delete;
    LinuxTrayIcon& operator=(const LinuxTrayIcon&) = delete;

    // The application's own icon until a given image is written.
    Result<> start(std::string_view tooltip, const std::optional<TrayImage>& image) {
        if (image) TRY(check_tray_image(*image));
        m_indicator.reset(app_indicator_new(m_id.c_str(), std::string(identity::kAppIdentifier).c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
        if (!m_indicator) return fail("无法创建托盘图标。");
        app_indicator_set_title(m_indicator.get(), std::string(tooltip).c_str());
        m_menu = build_menu(m_model.entries());
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(m_menu));
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
        if (image) write_image_later(*image);
        return {};
    }

    const std::string& id() const override { return m_id; }

    // appindicator has no tooltip of its own; hosts show the title there.
    Result<> set_tooltip(std::string_view text) override {
        TRY(check_tray_text(text));
        app_indicator_set_title(m_indicator.get(), std::string(text).c_str());
        return {};
    }

    // Checked now; shown once the file is written (the save blocks).
    Result<> set_image(const TrayImage& image) override {
        TRY(check_tray_image(image));
        write_image_later(image);
        return {};
    }

    Result<> set_menu(TrayMenu menu) override {
        m_model = TRY(TrayMenuModel::build(std::move(menu)));
        GtkWidget* old = m_menu;
        m_menu = build_menu(m_model.entries());
        app_indicator_set_menu(m_indicator.get(), GTK_MENU(m_menu));
        destroy_menu(old);
        return {};
    }

    Result<> insert_entry(std::size_t position, TrayMenuEntry entry) override {
        TRY(m_model.insert(position, entry));
        position = std::min(position, m_model.entries().size() - 1);
        gtk_menu_shell_insert(GTK_MENU_SHELL(m_menu), build_entry(entry), static_cast<gint>(position));
        return {};
    }

    Result<> set_entry_text(std::string_view entry_id, std::string_view text) override {
        TRY(m_model.set_text(entry_id, text));
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget(entry_id)), std::string(text).c_str());
        return {};
    }

    Result<> set_entry_checked(std::string_view entry_id, bool checked) override {
        TRY(m_model.set_checked(entry_id, checked));
        GtkWidget* item = widget(entry_id);
        // GTK reports a changed check mark as an activation; that is no choice
        // of the player's, so the handler must not hear it.
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(guarded<&LinuxTrayIcon::on_activate>), this);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(guarded<&LinuxTrayIcon::on_activate>), this);
        return {};
    }

    Result<> set_entry_enabled(std::string_view entry_id, bool enabled) override {
        TRY(m_model.set_enabled(entry_id, enabled));
        gtk_widget_set_sensitive(widget(entry_id), enabled);
        return {};
    }

    Result<> set_entry_accelerator(std::string_view entry_id, std::optional<Shortcut> accelerator) override {
        TRY(m_model.set_accelerator(entry_id, accelerator));
        set_accelerator(widget(entry_id), accelerator);
        return {};
    }

    Result<> set_visible(bool visible) override {
        app_indicator_set_status(m_indicator.get(),
                                 visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        return {};
    }

    bool is_visible() const override {
        return app_indicator_get_status(m_indicator.get()) == APP_INDICATOR_STATUS_ACTIVE;
    }

    AppIndicator* indicator() const { return m_indicator.get(); }
    GtkWidget* menu() const { return m_menu; }

private:
    static void on_activate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        // Delivered from the main loop, not from inside GTK's emission, so the
        // handler may rebuild the menu or remove the icon.
        post_to_main_loop([delivery = std::weak_ptr<TrayDelivery>(self->m_delivery), id = entry_id_of(GTK_WIDGET(item))] {
            auto alive = delivery.lock();
            if (!alive) return;
            TrayMenuHandler handler = alive->handler;  // the handler may remove the icon
            if (handler) handler(id);
        });
    }

    GtkWidget* build_menu(const TrayMenu& entries) {
        GtkWidget* menu = gtk_menu_new();
        g_object_ref_sink(menu);
        for (const auto& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(entry));
        return menu;
    }

    static void destroy_menu(GtkWidget* menu) {
        if (!menu) return;
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }

    GtkWidget* build_entry(const TrayMenuEntry& entry) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
        case TrayEntryKind::separator:
            item = gtk_separator_menu_item_new();
            gtk_widget_show(item);
            return item;
        case TrayEntryKind::check_item:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case TrayEntryKind::item:
        case TrayEntryKind::submenu:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            break;
        }
        g_object_set_data_full(G_OBJECT(item), kTrayEntryIdKey, g_strdup(entry.id.c_str()), g_free);
        gtk_widget_set_sensitive(item, entry.enabled);
        set_accelerator(item, entry.accelerator);
        if (entry.kind == TrayEntryKind::submenu) {
            GtkWidget* submenu = gtk_menu_new();
            for (const auto& child : entry.children)
                gtk_menu_shell_append(GTK_MENU_SHELL(submenu), build_entry(child));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        } else {
            // A submenu's own entry only opens it; it is no choice to report.
            g_signal_connect(item, "activate", G_CALLBACK(guarded<&LinuxTrayIcon::on_activate>), this);
        }
        gtk_widget_show(item);
        return item;
    }

    // The model has checked the id, so the widget exists.
    GtkWidget* widget(std::string_view entry_id) {
        GtkWidget* found = find_widget(m_menu, entry_id);
        g_assert(found);
        return found;
    }

    static GtkWidget* find_widget(GtkWidget* menu, std::string_view entry_id) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        GtkWidget* found = nullptr;
        for (GList* it = children; it && !found; it = it->next) {
            auto* child = GTK_WIDGET(it->data);
            if (entry_id_of(child) == entry_id) found = child;
            else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)))
                found = find_widget(submenu, entry_id);
        }
        g_list_free(children);
        return found;
    }

    // The PNG is encoded and written on the blocking pool; the indicator
    // takes it on the main loop, unless a later image was asked for in the
    // meantime (then this file is dropped) or the icon is gone.
    void write_image_later(TrayImage image) {
        const unsigned serial = ++m_image_serial;
        auto path = m_image_dir / fmt::format("{}-{}.png", m_id, serial);
        boost::asio::post(m_blocking, [image = std::move(image), path, serial, shown = std::weak_ptr<Shown>(m_shown)] {
            auto written = save_png(image, path);
            post_to_main_loop([written = std::move(written), path, serial, shown] {
                auto alive = shown.lock();
                if (!alive || serial != alive->icon->m_image_serial) return remove_quietly(path);
                if (!written) return report_unsaved(written.error());
                alive->icon->show_image_file(path);
            });
        });
    }

    static Result<> save_png(const TrayImage& image, const std::filesystem::path& path) {
        threads::assert_may_block("saving the tray image");
        GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
        glib::Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
            static_cast<int>(image.width * 4)));
        g_bytes_unref(bytes);
        GError* raw_error = nullptr;
        if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, nullptr)) {
            glib::ErrorPtr error(raw_error);
            remove_quietly(path);
            return fail(fmt::format("无法保存托盘图标：{}", error ? error->message : "未知错误。"));
        }
        return {};
    }

    static void report_unsaved(const std::string& error) {
        log::log_process_event(log::LogLevel::warn, "tray_image_not_saved", nlohmann::json{{"error", error}});
    }

    void show_image_file(const std::filesystem::path& path) {
        app_indicator_set_icon_full(m_indicator.get(), path.c_str(), m_id.c_str());
        remove_image_file();
        m_image_file = path;
    }

    static void remove_quietly(const std::filesystem::path& path) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    void remove_image_file() {
        if (!m_image_file.empty()) remove_quietly(m_image_file);
    }

    // What a finished write reaches the icon through: gone with the icon.
    struct Shown {
        LinuxTrayIcon* icon;
    };

    std::string m_id;
    std::filesystem::path m_image_dir;
    Executor m_blocking;
    std::filesystem::path m_image_file;  // the image now shown, if ours
    unsigned m_image_serial = 0;         // of the last image asked for
    std::shared_ptr<Shown> m_shown = std::make_shared<Shown>(Shown{this});
    TrayMenuModel m_model;
    std::shared_ptr<TrayDelivery> m_delivery;
    glib::Ref<AppIndicator> m_indicator;
    GtkWidget* m_menu = nullptr;  // our reference; the indicator holds its own
};

class LinuxTray final : public Tray {
public:
    LinuxTray(std::filesystem::path image_dir, Executor blocking)
        : m_image_dir(std::move(image_dir)), m_blocking(std::move(blocking)) {}

    ~LinuxTray() override {
        m_icons.clear();
        std::error_code ignored;
        std::filesystem::remove_all(m_image_dir, ignored);
    }

    Result<TrayIcon*> create_icon(TrayIconOptions options) override {
        TRY(check_tray_icon_options(options));
        if (m_icons.contains(options.id)) return fail(fmt::format("托盘图标“{}”已经存在。", options.id));
        auto model = TRY(TrayMenuModel::build(std::move(options.menu)));
        auto icon = std::make_unique<LinuxTrayIcon>(options.id, m_image_dir, m_blocking, std::move(model),
                                                    std::move(options.on_menu));
        TRY(icon->start(options.tooltip, options.image));
        TrayIcon* made = icon.get();
        m_icons.emplace(options.id, std::move(icon));
        return made;
    }

    TrayIcon* find_icon(std::string_view id) override {
        auto it = m_icons.find(std::string(id));
        return it == m_icons.end() ? nullptr : it->second.get();
    }

    Result<> remove_icon(std::string_view id) override {
        auto it = m_icons.find(std::string(id));
        if (it == m_icons.end()) return fail(fmt::format("托盘图标“{}”不存在。", id));
        m_icons.erase(it);
        return {};
    }

private:
    std::filesystem::path m_image_dir;
    Executor m_blocking;
    std::map<std::string, std::unique_ptr<LinuxTrayIcon>> m_icons;
};

}  // namespace

std::optional<pid_t> tray_folder_owner(std::string_view name) {
    constexpr std::string_view prefix = kTrayFolderPrefix;
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // mkdtemp's six characters follow the dash.
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return std::nullopt;
    if (std::string_view(end + 1, name.data() + name.size()).size() != 6) return std::nullopt;
    return pid;
}

std::size_t remove_stale_tray_folders(const std::filesystem::path& parent) {
    namespace fs = std::filesystem;
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const auto owner = tray_folder_owner(it->path().filename().string());
        std::error_code type_ec;
        if (!owner || *owner == ::getpid() || !it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        // A running process (ours or, after the pid came round again,
        // another's) keeps its folder: only a gone owner's folder is stale.
        if (::kill(*owner, 0) == 0 || errno == EPERM) continue;
        if (fs::remove_all(it->path(), type_ec) != static_cast<std::uintmax_t>(-1) && !type_ec) ++removed;
    }
    return removed;
}

Result<std::unique_ptr<Tray>> create_linux_tray(Executor blocking) {
    if (!gdk_display_get_default()) return fail("托盘需要图形桌面。");
    // The runtime folder is private to the user and cleared at log-out; the
    // panel that shows the icon runs as the same user and can read it. Where
    // there is none (GLib then names the cache folder, which may not exist
    // yet), the temporary folder serves; mkdtemp makes the folder 0700. The
    // name carries the process id, so that a later start can tell the
    // folders of programs that ended without their exit (a crash, a kill)
    // from a running instance's.
    for (const char* parent : {g_get_user_runtime_dir(), g_get_tmp_dir()}) {
        remove_stale_tray_folders(parent);
        std::string pattern =
            (std::filesystem::path(parent) / fmt::format("{}{}-XXXXXX", kTrayFolderPrefix, ::getpid())).string();
        if (mkdtemp(pattern.data())) return std::make_unique<LinuxTray>(pattern, std::move(blocking));
    }
    return fail("无法创建托盘图标的临时文件夹。");
}

void* native_indicator(TrayIcon& icon) {
    auto* linux_icon = dynamic_cast<LinuxTrayIcon*>(&icon);
    return linux_icon ? linux_icon->indicator() : nullptr;
}

void* native_menu(TrayIcon& icon) {
    auto* linux_icon = dynamic_cast<LinuxTrayIcon*>(&icon);
    return linux_icon ? linux_icon->menu() : nullptr;
}

}  // namespace tulv::shell
