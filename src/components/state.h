// The shared record behind component installs, owned by the application for
// the process's life: at most one install per kind runs at a time, and every
// other caller for that kind waits for that install's result; and the last
// progress record of each kind, which `component_status` answers.
//
// `begin_install` makes the caller either the installer, holding an
// `Installer` that must end the install, or a waiter on the running one. The
// `Installer` ends the install when it is dropped without `finish` (its task
// was aborted, an exception left it) with "组件下载已中断。", so a later caller
// never waits on an install nobody runs.
//
// Both maps have their own lock, held only for a look-up, insertion or
// removal; no lock is held across a wait, a send or file work. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "components/kind.h"
#include "components/progress.h"

namespace tulv::components {

inline constexpr std::string_view kStateLocked = "无法锁定组件状态。";
inline constexpr std::string_view kInstallInterrupted = "组件下载已中断。";

// The folder of a finished install, or its failure text.
using InstallResult = Result<std::filesystem::path>;

// The one-value channel of a running install.
struct InstallChannel;

class ComponentsState;

class Installer {
public:
    Installer(ComponentsState& state, ComponentKind kind) : m_state(&state), m_kind(kind) {}
    Installer(Installer&& other) noexcept;
    Installer& operator=(Installer&&) = delete;
    ~Installer();
    // Frees the kind and hands the result to the waiters; once.
    void finish(const InstallResult& result);

private:
    ComponentsState* m_state;
    ComponentKind m_kind;
};

class Waiter {
public:
    Waiter(std::shared_ptr<InstallChannel> channel, Executor executor);
    ~Waiter();
    Waiter(Waiter&&) noexcept;
    Waiter& operator=(Waiter&&) = delete;
    // The installer's result; "组件下载已中断。" when the install ended without
    // one or the limit passed. An abort of the awaiting task ends the wait
    // and leaves the install running.
    Task<InstallResult> wait(std::chrono::steady_clock::duration limit);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

class ComponentsState {
public:
    ComponentsState() = default;
    ComponentsState(const ComponentsState&) = delete;
    ComponentsState& operator=(const ComponentsState&) = delete;

    // Installer, waiter, or "无法锁定组件状态。".
    Result<std::variant<Installer, Waiter>> begin_install(ComponentKind kind, Executor executor);
    // Removes the kind's entry, then sends the result to its waiters.
    void finish_install(ComponentKind kind, const InstallResult& result);

    void store_progress(const ComponentProgress& progress);
    std::optional<ComponentProgress> stored_progress(ComponentKind kind);

    // Test hooks: whether an install of the kind runs, and how many callers
    // wait on it.
    bool installing(ComponentKind kind);
    std::size_t waiting(ComponentKind kind);

private:
    Guarded<std::map<ComponentKind, std::shared_ptr<InstallChannel>>> m_installs;
    Guarded<std::map<ComponentKind, ComponentProgress>> m_progress;
};

}  // namespace tulv::components
