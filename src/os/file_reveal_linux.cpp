#include "os/file_reveal_linux.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "os/glib_ptr_linux.h"

namespace tulv::os::file_reveal {
namespace {

std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown";
    g_clear_error(&error);
    return text;
}

Result<std::string> file_uri(const std::string& path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) return fail(error_text(error));
    std::string text(uri);
    g_free(uri);
    return text;
}

Result<> open_folder_of(const std::string& path) {
    auto folder = std::filesystem::path(path).parent_path();
    auto uri = TRY(file_uri(folder.empty() ? std::string("/") : folder.string()));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return fail(error_text(error));
    return {};
}

struct Pending {
    std::string path;
    std::function<void(Result<>)> settled;
};

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    Result<> outcome;
    if (reply) {
        g_variant_unref(reply);
    } else {
        const std::string why = error_text(error);
        if (auto opened = open_folder_of(pending->path); !opened) outcome = fail(why + "; " + opened.error());
    }
    if (pending->settled) pending->settled(std::move(outcome));
}

}  // namespace

Result<> reveal_file(std::string_view path, std::function<void(Result<>)> settled) {
    const std::string owned(path);
    auto uri = file_uri(owned);
    GError* error = nullptr;
    glib::Ref<GDBusConnection> bus(uri ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr);
    if (!bus) {
        const std::string why = uri ? error_text(error) : uri.error();
        auto opened = open_folder_of(owned);
        if (!opened) return fail(why + "; " + opened.error());
        if (settled) settled(Result<>{});
        return {};
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri->c_str());
    const std::string name(kFileManagerName), object(kFileManagerPath);
    g_dbus_connection_call(bus.get(), name.c_str(), object.c_str(), name.c_str(), "ShowItems",
                           g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
                           on_shown, new Pending{owned, std::move(settled)});
    return {};
}

}  // namespace tulv::os::file_reveal
