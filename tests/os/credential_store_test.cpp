// The real credential store on the Secret Service. The suite runs on a
// session bus of its own: other tests start programs that ask the shared
// session's Secret Service for their keys, and D-Bus then activates a keyring
// with no unlocked collection, on which every write would wait for a prompt.
// On its bus the suite starts gnome-keyring-daemon with a new, unlocked
// login keyring kept in a temporary folder, and stops both afterwards.
// Entries use a test schema as well.
#include "os/credential_store_linux.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_helpers.h"
#include "base/ids.h"
#include "characters/sealed_cache.h"

extern char** environ;

namespace tulv::os {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
constexpr const char* kTestSchema = "app.tulv.companion.test";

// Whether a Secret Service owns its name on the session bus; nothing when
// the bus cannot be asked.
std::optional<bool> secret_service_running() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

class CredentialStoreTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        start_private_bus();
        if (!s_setup_error.empty()) return;
        const auto running = secret_service_running();
        if (!running) {
            s_setup_error = "the session bus at DBUS_SESSION_BUS_ADDRESS does not answer";
            return;
        }
        if (!*running) start_keyring();
    }

    static void TearDownTestSuite() {
        stop_keyring();
        if (s_bus_pid > 0) ::kill(s_bus_pid, SIGTERM);
    }

    void SetUp() override {
        ASSERT_TRUE(s_setup_error.empty()) << s_setup_error;
    }

    // A name no earlier run can have left behind.
    static std::string fresh_name() { return "test-" + new_uuid_v7_hex(); }

    SecretServiceStore m_store{kTestSchema};

protected:
    // A session bus for this process alone, before anything here has
    // connected to one (GLib keeps the first connection).
    static void start_private_bus() {
        std::FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out) {
            s_setup_error = "cannot start dbus-daemon (is dbus installed? scripts/setup)";
            return;
        }
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        ::pclose(out);
        if (!read) {
            s_setup_error = "dbus-daemon printed no address";
            return;
        }
        std::string text(address);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        s_bus_pid = static_cast<pid_t>(std::atoi(pid));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    }

    static void stop_keyring() {
        if (s_keyring_pid <= 0) return;
        ::kill(s_keyring_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(s_keyring_pid, nullptr, WNOHANG) == s_keyring_pid) {
                s_keyring_pid = -1;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (s_keyring_pid > 0) {
            ::kill(s_keyring_pid, SIGKILL);
            ::waitpid(s_keyring_pid, nullptr, 0);
            s_keyring_pid = -1;
        }
        // The bus drops the name once it has seen the daemon go; a restart
        // waits for that, so that it never mistakes the old owner for the new.
        for (int i = 0; i < 100 && secret_service_running().value_or(false); ++i) std::this_thread::sleep_for(50ms);
        s_keyring_home.reset();
    }

    // gnome-keyring-daemon in the foreground, so that this process owns it by
    // its id. The password on standard input creates and unlocks the login
    // keyring, which becomes the default collection; an empty password here
    // creates no keyring, and every write then waits for an unlock prompt
    // that a test session cannot show.
    static void start_keyring() {
        s_keyring_home = std::make_unique<testing::TempDir>();
        int input[2];
        if (::pipe(input) != 0) {
            s_setup_error = "cannot make a pipe for gnome-keyring-daemon";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        // The keyring files go to the temporary folder, not the user's data.
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).starts_with("XDG_DATA_HOME=")) continue;
            env_text.emplace_back(*e);
        }
        env_text.push_back("XDG_DATA_HOME=" + s_keyring_home->path().string());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        char program[] = "gnome-keyring-daemon";
        char foreground[] = "--foreground";
        char unlock[] = "--unlock";
        char components[] = "--components=secrets";
        char* argv[] = {program, foreground, unlock, components, nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The read end stays open here until the password is written, so a
        // daemon that ended at once cannot raise SIGPIPE in the test.
        constexpr std::string_view kPassword = "tulv-test";
        const bool sent = ::write(input[1], kPassword.data(), kPassword.size()) ==
                          static_cast<ssize_t>(kPassword.size());
        ::close(input[1]);  // end of input ends the password
        ::close(input[0]);
        if (spawned != 0) {
            s_setup_error = "cannot start gnome-keyring-daemon (is gnome-keyring installed? scripts/setup)";
            return;
        }
        s_keyring_pid = pid;
        if (!sent) {
            s_setup_error = "cannot pass the keyring password to gnome-keyring-daemon";
            return;
        }
        for (int i = 0; i < 200; ++i) {
            if (secret_service_running().value_or(false)) return;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                s_keyring_pid = -1;
                s_setup_error = "gnome-keyring-daemon ended before it owned " + std::string(kSecretsBusName);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        s_setup_error = "gnome-keyring-daemon did not own " + std::string(kSecretsBusName) + " within 10 s";
    }

    static bool owns_keyring() { return s_keyring_pid > 0; }
    static const std::string& setup_error() { return s_setup_error; }

private:
    static inline std::string s_setup_error;
    static inline pid_t s_keyring_pid = -1;
    static inline pid_t s_bus_pid = -1;
    static inline std::unique_ptr<testing::TempDir> s_keyring_home;
};

TEST_F(CredentialStoreTest, WritesReadsReplacesAndDeletesAnEntry) {
    const std::string name = fresh_name();
    auto missing = m_store.read(name);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(*missing);
    auto removed_missing = m_store.remove(name);
    ASSERT_TRUE(removed_missing) << removed_missing.error();
    EXPECT_FALSE(*removed_missing);

    ASSERT_TRUE(m_store.write(name, "first-token"));
    EXPECT_EQ(m_store.read(name).value_or(std::nullopt), "first-token");
    ASSERT_TRUE(m_store.write(name, "second-token"));
    EXPECT_EQ(m_store.read(name).value_or(std::nullopt), "second-token");

    auto removed = m_store.remove(name);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(*removed);
    auto gone = m_store.read(name);
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_FALSE(*gone);
}

TEST_F(CredentialStoreTest, EntriesAreKeptApartByNameAndSchema) {
    const std::string first = fresh_name();
    const std::string second = fresh_name();
    ASSERT_TRUE(m_store.write(first, "one"));
    ASSERT_TRUE(m_store.write(second, "two"));
    EXPECT_EQ(m_store.read(first).value_or(std::nullopt), "one");
    EXPECT_EQ(m_store.read(second).value_or(std::nullopt), "two");

    // Another program's schema with the same entry name sees nothing.
    SecretServiceStore other(std::string(kTestSchema) + ".other");
    auto foreign = other.read(first);
    ASSERT_TRUE(foreign) << foreign.error();
    EXPECT_FALSE(*foreign);
    EXPECT_EQ(other.remove(first).value_or(true), false);
    EXPECT_EQ(m_store.read(first).value_or(std::nullopt), "one");

    EXPECT_TRUE(m_store.remove(first).value_or(false));
    EXPECT_TRUE(m_store.remove(second).value_or(false));
}

// The purge's sweep: every entry of the schema goes, whatever its name, and
// another schema's entries stay.
TEST_F(CredentialStoreTest, RemoveAllDeletesEveryEntryOfTheSchemaAndNoOther) {
    // A schema of this test alone, so that entries of the other tests in
    // this keyring are not counted.
    SecretServiceStore store(std::string(kTestSchema) + ".sweep." + new_uuid_v7_hex());
    SecretServiceStore other(std::string(kTestSchema) + ".kept." + new_uuid_v7_hex());
    auto none = store.remove_all();
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    ASSERT_TRUE(store.write(kSessionTokenEntry, "token"));
    ASSERT_TRUE(store.write(kCacheKeyEntry, "key"));
    ASSERT_TRUE(store.write("left-by-an-older-version", "old"));
    ASSERT_TRUE(other.write(kSessionTokenEntry, "another program's"));
    auto removed = store.remove_all();
    ASSERT_TRUE(removed) << removed.error();
    std::sort(removed->begin(), removed->end());
    EXPECT_EQ(*removed, (std::vector<std::string>{"Tulv cache-key", "Tulv left-by-an-older-version", "Tulv session-token"}));
    for (const std::string_view name : {kSessionTokenEntry, kCacheKeyEntry, std::string_view("left-by-an-older-version")}) {
        SCOPED_TRACE(name);
        auto gone = store.read(name);
        ASSERT_TRUE(gone) << gone.error();
        EXPECT_FALSE(*gone);
    }
    EXPECT_EQ(other.read(kSessionTokenEntry).value_or(std::nullopt), "another program's");
    EXPECT_TRUE(other.remove(kSessionTokenEntry).value_or(false));
}

TEST_F(CredentialStoreTest, KeepsALongTokenExactly) {
    const std::string name = fresh_name();
    std::string token;
    for (int i = 0; i < 8192; ++i) token += static_cast<char>(0x21 + i % 94);
    ASSERT_TRUE(m_store.write(name, token));
    EXPECT_EQ(m_store.read(name).value_or(std::nullopt), token);
    EXPECT_TRUE(m_store.remove(name).value_or(false));
}

// The program outlives a keyring restart: the next call reaches the new
// daemon instead of failing on the connection to the old one.
TEST_F(CredentialStoreTest, ReachesTheStoreAgainAfterItRestarted) {
    if (!owns_keyring()) GTEST_SKIP() << "the Secret Service of this session was not started by the test";
    const std::string name = fresh_name();
    ASSERT_TRUE(m_store.write(name, "before"));
    stop_keyring();
    start_keyring();
    ASSERT_TRUE(setup_error().empty()) << setup_error();
    // The new keyring starts empty.
    auto after = m_store.read(name);
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(*after);
    ASSERT_TRUE(m_store.write(name, "after"));
    EXPECT_EQ(m_store.read(name).value_or(std::nullopt), "after");
    EXPECT_TRUE(m_store.remove(name).value_or(false));
}

TEST_F(CredentialStoreTest, RefusesWhatTheStoreCannotHold) {
    EXPECT_EQ(testing::show(m_store.write("", "x")), "error: credential store: invalid entry name");
    EXPECT_EQ(testing::show(m_store.write(fresh_name(), std::string_view("a\0b", 3))),
              "error: credential store: the secret holds a NUL byte");
}

// The media-cache key on the real store: the first start creates it, a
// second start (a new cell) reads the same key back and can read what the
// first one sealed.
TEST_F(CredentialStoreTest, CacheKeyIsCreatedOnceAndReadBackByTheNextStart) {
    ASSERT_TRUE(m_store.remove(kCacheKeyEntry));
    testing::TempDir data;
    constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
    std::string created;
    {
        characters::SealedCache first(data.path(), &m_store, std::nullopt);
        auto key = first.key();
        ASSERT_TRUE(key) << key.error();
        created = characters::cache_key_text(*key);
        EXPECT_EQ(m_store.read(kCacheKeyEntry).value_or(std::nullopt), created);
        ASSERT_TRUE(characters::seal_asset(first, characters::SealedKind::objects, kId, "\xFF\xD8\xFF a picture"));
    }
    characters::SealedCache second(data.path(), &m_store, std::nullopt);
    auto key = second.key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(characters::cache_key_text(*key), created);
    const auto answer = characters::serve_sealed_object(second, kId, std::nullopt);
    EXPECT_EQ(answer.body, "\xFF\xD8\xFF a picture");
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    EXPECT_TRUE(m_store.remove(kCacheKeyEntry).value_or(false));
}

}  // namespace
}  // namespace tulv::os
