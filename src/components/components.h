// The application's component installer: the shared install state, what the
// installs need from outside (HTTP clients, the signing key, a clock to wait
// on between download attempts, the extraction limits), and the gate that
// holds installs back while the start-up clean-up of leftovers runs.
//
// The wiring is given when the installer is made (the start-up's, or a
// test's own) and never changes after. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/async.h"
#include "base/result.h"
#include "base/wake.h"
#include "components/extract.h"
#include "components/kind.h"
#include "components/state.h"
#include "components/update_state.h"
#include "components/update_wiring.h"

namespace tulv::net {
class Client;
struct ClientConfig;
}  // namespace tulv::net

namespace tulv::components {

// Builds HTTP clients with a configuration.
class ClientMaker {
public:
    virtual ~ClientMaker() = default;
    virtual Result<std::shared_ptr<net::Client>> make_client(const net::ClientConfig& config) const = 0;
};

// The waits between download attempts and between sign-in checks.
class InstallWaits {
public:
    virtual ~InstallWaits() = default;
    virtual Task<void> sleep(std::chrono::steady_clock::duration duration) const = 0;
};

// The runtime's timer.
class RuntimeWaits final : public InstallWaits {
public:
    Task<void> sleep(std::chrono::steady_clock::duration duration) const override;
};

// Who hears of a component just put in place.
class InstallWatch {
public:
    virtual ~InstallWatch() = default;
    virtual void installed(ComponentKind kind) = 0;
};

struct ComponentsWiring {
    // None: no client can be built (the install fails with its "cannot
    // connect" sentence).
    std::shared_ptr<const ClientMaker> clients;
    // The minisign public key archives are checked against (the build's
    // key; see `read_public_key` for the forms). Empty: every archive is
    // refused.
    std::string public_key;
    // None: the runtime's `sleep_for`; a test counts the waits instead.
    std::shared_ptr<const InstallWaits> waits;
    ExtractLimits limits;
    // None: nobody is told.
    std::shared_ptr<InstallWatch> watch;
};

class Components {
public:
    // Without `wiring.waits`, the waits are the runtime's.
    explicit Components(ComponentsWiring wiring = {}, UpdateWiring update_wiring = {});
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    ComponentsState& state() { return m_state; }
    const ComponentsWiring& wiring() const { return m_wiring; }
    UpdateState& update() { return m_update; }
    // The flow reads it; the update tests change a fact of it between cases.
    const UpdateWiring& update_wiring() const { return m_update_wiring; }

    // The clean-up of leftovers is about to run: installs wait until
    // `cleanup_done` (bounded). Called by the start-up before it starts the
    // clean-up, so no install can slip in before it.
    void cleanup_pending();
    void cleanup_done();
    // True once no clean-up is pending; false when the limit passed first.
    Task<bool> wait_for_cleanup(std::chrono::steady_clock::duration limit);

private:
    ComponentsState m_state;
    const ComponentsWiring m_wiring;
    UpdateState m_update;
    const UpdateWiring m_update_wiring;
    std::atomic<bool> m_cleanup_pending{false};
    WakeAll m_cleanup_wake;
};

}  // namespace tulv::components
