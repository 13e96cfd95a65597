// A StatusNotifier host for the tray's end-to-end tests: it owns
// `org.kde.StatusNotifierWatcher` on the session bus (the test's private
// one, from dbus-run-session) on a connection of its own, takes the item's
// registration, reads its title, icon and `com.canonical.dbusmenu` layout,
// and sends "clicked" events, as a desktop panel does.
//
// Everything runs on the thread that iterates the default main context (the
// test's GTK thread): replies of the item are served there too, so every
// call here is asynchronous and the loop is turned until its answer comes.
#pragma once

#include <gio/gio.h>

#include "shell/gtk_loop.h"
#include "support/session_bus.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tulv::testing {

// One entry of the item's menu as the host sees it.
struct HostMenuEntry {
    int id = 0;
    std::string label;
    std::string type;         // "separator" or ""
    std::string toggle_type;  // "checkmark" or ""
    int toggle_state = 0;
    bool enabled = true;
    bool visible = true;
    std::vector<HostMenuEntry> children;
};

class StatusHost {
public:
    // On the test's session bus, or on the bus at `address` (the private
    // session of a program the test started).
    explicit StatusHost(const std::string& address = {}) {
        GError* error = nullptr;
        m_connection = address.empty() ? testing::new_session_bus_connection(&error)
                                       : testing::new_bus_connection(address.c_str(), &error);
        if (!m_connection) {
            note_error(error);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
        if (!node) {
            note_error(error);
            return;
        }
        static const GDBusInterfaceVTable vtable = {&StatusHost::on_call, &StatusHost::on_get_property, nullptr, {}};
        m_registration = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher",
                                                           node->interfaces[0], &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (!m_registration) {
            note_error(error);
            return;
        }
        // The item looks for the watcher when it is made, so the name must be
        // ours before the test makes it; the host of the previous test may
        // still hold it for a moment, and the bus queues this request.
        m_owner = g_bus_own_name_on_connection(
            m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusHost*>(self)->m_named = true; },
            nullptr, this, nullptr);
        if (!turn_loop_until([this] { return m_named; }, std::chrono::seconds(20)))
            m_error = "the watcher's name did not come to the host";
    }
    ~StatusHost() {
        if (m_owner) g_bus_unown_name(m_owner);
        if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
        // Closed before it goes, so the bus has released the name when the next host asks for it.
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    StatusHost(const StatusHost&) = delete;
    StatusHost& operator=(const StatusHost&) = delete;

    const std::optional<std::string>& error() const { return m_error; }
    // Why the last call to the item failed: the bus's own words.
    const std::string& last_call_error() const { return m_call_error; }
    bool has_item() const { return !m_item_bus.empty(); }
    bool wait_for_item() { return turn_loop_until([this] { return has_item(); }, std::chrono::seconds(20)); }

    std::string title() { return string_property("Title"); }
    // The icon's picture file: the name itself when it is a path, else the
    // name in the item's theme folder.
    std::string icon_file() {
        const std::string name = string_property("IconName");
        if (!name.empty() && name[0] == '/') return name;
        return string_property("IconThemePath") + "/" + name + ".png";
    }

    std::vector<HostMenuEntry> layout() {
        const std::string menu = object_property("Menu");
        GVariant* reply = call(m_item_bus, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return {};
        GVariant* root = g_variant_get_child_value(reply, 1);
        HostMenuEntry top = read_entry(root);
        g_variant_unref(root);
        g_variant_unref(reply);
        return top.children;
    }

    // The entry with this label anywhere in the menu.
    std::optional<HostMenuEntry> find(const std::string& label) {
        std::function<std::optional<HostMenuEntry>(const std::vector<HostMenuEntry>&)> search =
            [&](const std::vector<HostMenuEntry>& entries) -> std::optional<HostMenuEntry> {
            for (const auto& e : entries) {
                if (e.label == label) return e;
                if (auto inner = search(e.children)) return inner;
            }
            return std::nullopt;
        };
        return search(layout());
    }

    bool click(int id) {
        GVariant* reply = call(m_item_bus, object_property("Menu"), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

private:
    static constexpr const char* kWatcherXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "</interface></node>";

    void note_error(GError* error) {
        m_error = error ? error->message : "D-Bus failure";
        if (error) g_error_free(error);
    }

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<StatusHost*>(self_ptr);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // The item names either its object path (on the sender's name) or a bus name.
            self->m_item_bus = service && service[0] == '/' ? sender : service;
            self->m_item_path = service && service[0] == '/' ? service : "/StatusNotifierItem";
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer self_ptr) {
        auto* self = static_cast<StatusHost*>(self_ptr);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        const gchar* items[] = {self->m_item_bus.c_str(), nullptr};
        return g_variant_new_strv(items, self->m_item_bus.empty() ? 0 : 1);
    }

    // An asynchronous call answered while the loop turns; null on failure.
    GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                   GVariant* parameters) {
        struct Wait {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } wait;
        g_dbus_connection_call(
            m_connection, bus.c_str(), path.c_str(), iface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* error = nullptr;
                w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (error) {
                    w->error = error->message;
                    g_error_free(error);
                }
                w->done = true;
            },
            &wait);
        if (!turn_loop_until([&wait] { return wait.done; }, std::chrono::seconds(20))) wait.error = "no answer in 20 s";
        if (!wait.reply) m_call_error = std::string(method) + ": " + wait.error;
        return wait.reply;
    }

    GVariant* property(const char* name) {
        GVariant* reply = call(m_item_bus, m_item_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return nullptr;
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        g_variant_unref(reply);
        return boxed;
    }

    std::string string_property(const char* name) {
        GVariant* value = property(name);
        if (!value) return {};
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                  g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                              ? g_variant_get_string(value, nullptr)
                              : "";
        g_variant_unref(value);
        return out;
    }
    std::string object_property(const char* name) { return string_property(name); }

    static HostMenuEntry read_entry(GVariant* node) {
        HostMenuEntry entry;
        GVariant* properties = nullptr;
        GVariant* children = nullptr;
        g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            const std::string k = key;
            if (k == "label") entry.label = g_variant_get_string(value, nullptr);
            if (k == "type") entry.type = g_variant_get_string(value, nullptr);
            if (k == "toggle-type") entry.toggle_type = g_variant_get_string(value, nullptr);
            if (k == "toggle-state") entry.toggle_state = g_variant_get_int32(value);
            if (k == "enabled") entry.enabled = g_variant_get_boolean(value);
            if (k == "visible") entry.visible = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        const gsize count = g_variant_n_children(children);
        for (gsize i = 0; i < count; ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            entry.children.push_back(read_entry(child));
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(properties);
        g_variant_unref(children);
        return entry;
    }

    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    bool m_named = false;
    std::string m_item_bus;
    std::string m_item_path;
    std::optional<std::string> m_error;
    std::string m_call_error;
};

}  // namespace tulv::testing
