#include "os/credential_store_linux.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/identity.h"
#include "base/threads.h"
#include "base/utf8.h"
#include "os/glib_ptr_linux.h"

namespace tulv::os {
namespace {

constexpr const char* kEntryAttribute = "entry";

// A looked-up secret is wiped from memory when it is freed.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Cancels the call's GCancellable when the call outlives its limit. The sync
// calls of libsecret run their own main context on the calling thread, so the
// watch needs a thread of its own; g_cancellable_cancel may be called from any
// thread.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds limit) : m_cancellable(g_cancellable_new()) {
        m_watch = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done_cv.wait_for(lock, limit, [this] { return m_done; })) {
                m_expired = true;
                g_cancellable_cancel(cancellable());
            }
        });
    }
    ~CallDeadline() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_done_cv.notify_one();
        m_watch.join();
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return static_cast<GCancellable*>(m_cancellable.get()); }
    bool expired() {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    glib::Ref<GCancellable> m_cancellable;
    // Stays a raw mutex: `m_done_cv` waits on it.
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_watch;
};

// The schema names the item kind; libsecret stores its name in the
// "xdg:schema" attribute and matches on it, so entries of another program
// with the same entry name stay apart.
SecretSchema make_schema(const std::string& schema_name) {
    SecretSchema schema{};
    schema.name = schema_name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {kEntryAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

Result<> check_name(std::string_view name) {
    if (name.empty() || !utf8::is_valid(name) || name.find('\0') != std::string_view::npos)
        return fail("credential store: invalid entry name");
    return {};
}

std::string call_error(std::string_view operation, const glib::ErrorPtr& error, CallDeadline& deadline,
                       std::chrono::milliseconds limit) {
    if (deadline.expired())
        return fmt::format("credential store: {} did not finish within {} ms", operation, limit.count());
    return fmt::format("credential store: {} failed: {}", operation, error ? error->message : "unknown error");
}

// Runs one libsecret call under the deadline. libsecret keeps one connection
// to the Secret Service for the process, bound to the daemon that answered
// first; when that daemon has gone (the keyring was restarted), every call
// fails with a D-Bus error naming the old peer. The connection is then
// dropped and the call made once more against whoever owns the name now. All
// three calls are idempotent, so the second attempt cannot double an effect.
template <class Call>
auto call_with_reconnect(CallDeadline& deadline, glib::ErrorPtr& error, Call call) {
    // A D-Bus round trip that may wait for the store to start or unlock.
    threads::assert_may_block("a credential-store call");
    GError* raw_error = nullptr;
    auto result = call(deadline.cancellable(), &raw_error);
    error.reset(raw_error);
    if (error && error->domain == G_DBUS_ERROR && !deadline.expired()) {
        secret_service_disconnect();
        raw_error = nullptr;
        result = call(deadline.cancellable(), &raw_error);
        error.reset(raw_error);
    }
    return result;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string schema_name, std::chrono::milliseconds call_limit)
    : m_schema_name(std::move(schema_name)), m_call_limit(call_limit) {}

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view name) {
    TRY(check_name(name));
    const std::string entry(name);
    const SecretSchema schema = make_schema(m_schema_name);
    CallDeadline deadline(m_call_limit);
    glib::ErrorPtr error;
    PasswordPtr password(call_with_reconnect(deadline, error, [&](GCancellable* cancellable, GError** out) {
        return secret_password_lookup_sync(&schema, cancellable, out, kEntryAttribute, entry.c_str(), nullptr);
    }));
    if (error) return fail(call_error("read", error, deadline, m_call_limit));
    // No error and no value: there is no such entry.
    if (!password) return std::optional<std::string>();
    return std::optional<std::string>(std::string(password.get()));
}

Result<> SecretServiceStore::write(std::string_view name, std::string_view secret) {
    TRY(check_name(name));
    // The store keeps a C string: a NUL inside would cut the secret short.
    if (secret.find('\0') != std::string_view::npos) return fail("credential store: the secret holds a NUL byte");
    const std::string entry(name);
    const std::string text(secret);
    const std::string label = fmt::format("{} {}", identity::kProductName, name);
    const SecretSchema schema = make_schema(m_schema_name);
    CallDeadline deadline(m_call_limit);
    glib::ErrorPtr error;
    const gboolean stored = call_with_reconnect(deadline, error, [&](GCancellable* cancellable, GError** out) {
        return secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                          cancellable, out, kEntryAttribute, entry.c_str(), nullptr);
    });
    if (error || !stored) return fail(call_error("write", error, deadline, m_call_limit));
    return {};
}

Result<bool> SecretServiceStore::remove(std::string_view name) {
    TRY(check_name(name));
    const std::string entry(name);
    const SecretSchema schema = make_schema(m_schema_name);
    CallDeadline deadline(m_call_limit);
    glib::ErrorPtr error;
    const gboolean removed = call_with_reconnect(deadline, error, [&](GCancellable* cancellable, GError** out) {
        return secret_password_clear_sync(&schema, cancellable, out, kEntryAttribute, entry.c_str(), nullptr);
    });
    if (error) return fail(call_error("delete", error, deadline, m_call_limit));
    return removed != FALSE;
}

Result<std::vector<std::string>> SecretServiceStore::remove_all() {
    const SecretSchema schema = make_schema(m_schema_name);
    // No attribute but the schema's name, which libsecret adds itself: every
    // item of the schema matches. Locked items are unlocked (which may ask
    // the player), so that none is missed for being locked.
    using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;
    const Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    using Items = std::unique_ptr<GList, decltype([](GList* list) { g_list_free_full(list, g_object_unref); })>;
    Items items;
    {
        CallDeadline deadline(m_call_limit);
        glib::ErrorPtr error;
        items.reset(call_with_reconnect(deadline, error, [&](GCancellable* cancellable, GError** out) {
            return secret_service_search_sync(nullptr, &schema, attributes.get(), flags, cancellable, out);
        }));
        // No Secret Service on this bus, nor one it can start: nothing can
        // have been stored in it.
        if (error && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN))
            return std::vector<std::string>();
        if (error) return fail(call_error("search", error, deadline, m_call_limit));
    }
    std::vector<std::string> removed;
    for (GList* at = items.get(); at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        const glib::Text label(secret_item_get_label(item));
        CallDeadline deadline(m_call_limit);
        glib::ErrorPtr error;
        const gboolean deleted = call_with_reconnect(deadline, error, [&](GCancellable* cancellable, GError** out) {
            return secret_item_delete_sync(item, cancellable, out);
        });
        if (error || !deleted) return fail(call_error("delete", error, deadline, m_call_limit));
        removed.emplace_back(label ? label.get() : "");
    }
    return removed;
}

std::unique_ptr<CredentialStore> create_credential_store() {
    return std::make_unique<SecretServiceStore>(std::string(identity::kAppIdentifier));
}

}  // namespace tulv::os
