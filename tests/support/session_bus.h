// A private connection to the test's session bus, for the tests that play a
// desktop service on it (a screen saver, a file manager, a status host): a
// connection of their own, so that what they register goes away with them.
// Header-only: the tests that use it link GIO through the platform layer.
#pragma once

#include <gio/gio.h>

namespace tulv::testing {

// A connection of its own to the bus at `address` (another process's
// private session, say), or nullptr with `error` set.
inline GDBusConnection* new_bus_connection(const gchar* address, GError** error) {
    return g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
}

// The connection, or nullptr with `error` set.
inline GDBusConnection* new_session_bus_connection(GError** error) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (!address) return nullptr;
    GDBusConnection* connection = new_bus_connection(address, error);
    g_free(address);
    return connection;
}

}  // namespace tulv::testing
