#include "support/fake_credential_store.h"

#include "base/threads.h"

namespace tulv::testing {

Result<std::optional<std::string>> FakeCredentialStore::read(std::string_view name) {
    // The real store is a D-Bus round trip: never on the main thread.
    threads::assert_may_block("a credential-store call");
    std::lock_guard lock(m_mutex);
    ++m_reads;
    if (m_read_error) return fail(*m_read_error);
    const auto found = m_entries.find(name);
    if (found == m_entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<> FakeCredentialStore::write(std::string_view name, std::string_view secret) {
    // The real store is a D-Bus round trip: never on the main thread.
    threads::assert_may_block("a credential-store call");
    std::lock_guard lock(m_mutex);
    ++m_writes;
    if (m_write_error) return fail(*m_write_error);
    m_entries.insert_or_assign(std::string(name), std::string(secret));
    return {};
}

Result<bool> FakeCredentialStore::remove(std::string_view name) {
    // The real store is a D-Bus round trip: never on the main thread.
    threads::assert_may_block("a credential-store call");
    std::lock_guard lock(m_mutex);
    ++m_removes;
    if (m_remove_error) return fail(*m_remove_error);
    const auto found = m_entries.find(name);
    if (found == m_entries.end()) return false;
    m_entries.erase(found);
    return true;
}

void FakeCredentialStore::fail_with(std::string error) {
    std::lock_guard lock(m_mutex);
    m_read_error = error;
    m_write_error = error;
    m_remove_error = std::move(error);
}

void FakeCredentialStore::fail_reads_with(std::string error) {
    std::lock_guard lock(m_mutex);
    m_read_error = std::move(error);
}

void FakeCredentialStore::fail_writes_with(std::string error) {
    std::lock_guard lock(m_mutex);
    m_write_error = std::move(error);
}

void FakeCredentialStore::fail_removes_with(std::string error) {
    std::lock_guard lock(m_mutex);
    m_remove_error = std::move(error);
}

void FakeCredentialStore::recover() {
    std::lock_guard lock(m_mutex);
    m_read_error.reset();
    m_write_error.reset();
    m_remove_error.reset();
}

void FakeCredentialStore::put(std::string name, std::string secret) {
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(std::move(name), std::move(secret));
}

std::optional<std::string> FakeCredentialStore::entry(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(name);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

int FakeCredentialStore::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int FakeCredentialStore::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

int FakeCredentialStore::removes() const {
    std::lock_guard lock(m_mutex);
    return m_removes;
}

}  // namespace tulv::testing
