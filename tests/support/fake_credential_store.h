// The credential store for core tests: an in-memory map that counts calls
// and fails on demand, per operation or always.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "os/credential_store.h"

namespace tulv::testing {

class FakeCredentialStore final : public os::CredentialStore {
public:
    Result<std::optional<std::string>> read(std::string_view name) override;
    Result<> write(std::string_view name, std::string_view secret) override;
    Result<bool> remove(std::string_view name) override;

    // Every later call of every operation fails with this text (an always
    // failing store) until `recover`.
    void fail_with(std::string error);
    // Only that operation fails, until `recover`.
    void fail_reads_with(std::string error);
    void fail_writes_with(std::string error);
    void fail_removes_with(std::string error);
    void recover();

    // What the store holds now, for set-up and checks.
    void put(std::string name, std::string secret);
    std::optional<std::string> entry(const std::string& name) const;

    // Calls made, failed ones included.
    int reads() const;
    int writes() const;
    int removes() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_entries;
    std::optional<std::string> m_read_error;
    std::optional<std::string> m_write_error;
    std::optional<std::string> m_remove_error;
    int m_reads = 0;
    int m_writes = 0;
    int m_removes = 0;
};

}  // namespace tulv::testing
