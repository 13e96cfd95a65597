// The reveal against a file manager played by the test on the session bus:
// its own connection, served on the test's main context (the reveal never
// waits, so one thread runs both sides).
#include "shell/gtk_loop.h"
#include "os/file_reveal_linux.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/test_helpers.h"

namespace tulv::os::file_reveal {
namespace {

constexpr const char* kXml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// Runs the default main context until `done` holds or 10 s passed.
template <class F>
bool iterate_until(F done) {
    return tulv::testing::turn_loop_until(done, std::chrono::seconds(10));
}

class PlayedFileManager {
public:
    // `refusal`: the D-Bus error text it answers with, instead of success.
    explicit PlayedFileManager(std::optional<std::string> refusal = std::nullopt) : m_refusal(std::move(refusal)) {
        GError* error = nullptr;
        m_connection = testing::new_session_bus_connection(&error);
        g_clear_error(&error);
        if (!m_connection) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable{&PlayedFileManager::answer, nullptr, nullptr, {}};
        m_registration = g_dbus_connection_register_object(m_connection, std::string(kFileManagerPath).c_str(),
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_owner = g_bus_own_name_on_connection(
            m_connection, std::string(kFileManagerName).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<PlayedFileManager*>(self)->m_owned = 1; },
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<PlayedFileManager*>(self)->m_owned = 0; },
            this, nullptr);
        iterate_until([this] { return m_owned >= 0; });
    }
    ~PlayedFileManager() {
        if (!m_connection) return;
        g_bus_unown_name(m_owner);
        if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    PlayedFileManager(const PlayedFileManager&) = delete;
    PlayedFileManager& operator=(const PlayedFileManager&) = delete;

    bool owned() const { return m_owned == 1; }
    std::vector<std::string> items;
    std::optional<std::string> startup_id;

private:
    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<PlayedFileManager*>(data);
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(uris, "&s", &uri)) self.items.emplace_back(uri);
        g_variant_iter_free(uris);
        self.startup_id = startup;
        if (self.m_refusal)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       self.m_refusal->c_str());
        else
            g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::optional<std::string> m_refusal;
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    int m_owned = -1;
};

TEST(FileReveal, AsksTheFileManagerToShowTheFileByItsUri) {
    PlayedFileManager manager;
    ASSERT_TRUE(manager.owned());
    std::optional<Result<>> settled;
    ASSERT_TRUE(reveal_file("/home/ana/Downloads/a b#?.txt", [&](Result<> r) { settled = std::move(r); }));
    ASSERT_TRUE(iterate_until([&] { return settled.has_value(); }));
    EXPECT_EQ(tulv::testing::show(*settled), "ok");
    EXPECT_EQ(manager.items, std::vector<std::string>{"file:///home/ana/Downloads/a%20b%23%3F.txt"});
    EXPECT_EQ(manager.startup_id, "");
}

TEST(FileReveal, AFileManagerThatFailsLeavesTheFolderToItsDefaultProgram) {
    PlayedFileManager manager("no window for you");
    ASSERT_TRUE(manager.owned());
    std::optional<Result<>> settled;
    ASSERT_TRUE(reveal_file("/tmp/a.txt", [&](Result<> r) { settled = std::move(r); }));
    ASSERT_TRUE(iterate_until([&] { return settled.has_value(); }));
    ASSERT_EQ(manager.items.size(), 1u);
    // Whether this machine has a program for folders is its own business;
    // when it has none, the answer names both failures.
    if (!*settled) {
        EXPECT_NE(settled->error().find("no window for you"), std::string::npos) << settled->error();
        EXPECT_NE(settled->error().find("; "), std::string::npos) << settled->error();
    }
}

TEST(FileReveal, ARelativePathIsNoFile) {
    EXPECT_FALSE(reveal_file("relative/a.txt"));
}

}  // namespace
}  // namespace tulv::os::file_reveal
