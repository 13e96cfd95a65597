// The credential store on the freedesktop Secret Service (gnome-keyring,
// KWallet's bridge, KeePassXC), reached through libsecret. Each entry is one
// item in the default collection, found by the schema named after the
// application identifier and the attribute "entry" holding the entry name.
// Blocking: see os/credential_store.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "os/credential_store.h"

namespace tulv::os {

class SecretServiceStore final : public CredentialStore {
public:
    // How long one call may take before it is cancelled: long enough for the
    // store to be started by D-Bus activation, short enough that an unlock
    // prompt nobody answers does not hold the caller.
    static constexpr std::chrono::seconds kCallLimit{15};

    // `schema_name` is the application identifier; tests pass their own so
    // that they never touch the program's entries.
    explicit SecretServiceStore(std::string schema_name, std::chrono::milliseconds call_limit = kCallLimit);

    Result<std::optional<std::string>> read(std::string_view name) override;
    Result<> write(std::string_view name, std::string_view secret) override;
    Result<bool> remove(std::string_view name) override;

    // Deletes every entry of the schema, whatever its name: the ones this
    // version keeps and any an older one left. The labels of those deleted
    // ("Tulv session-token"), none when there were none. Only the purge of
    // the uninstall needs it, so it is no part of the interface.
    Result<std::vector<std::string>> remove_all();

private:
    std::string m_schema_name;
    std::chrono::milliseconds m_call_limit;
};

// The program's store: the schema named after the application identifier.
std::unique_ptr<CredentialStore> create_credential_store();

}  // namespace tulv::os
