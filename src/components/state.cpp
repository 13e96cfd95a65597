#include "components/state.h"

#include <boost/asio.hpp>

#include "base/guarded.h"
#include "base/wake.h"

namespace tulv::components {

struct InstallChannel {
    struct Slot {
        std::optional<InstallResult> value;
        bool closed = false;
        std::size_t receivers = 0;
    };
    Guarded<Slot> slot;
    WakeAll wake;

    void close(std::optional<InstallResult> result) {
        {
            auto held = slot.lock_ignoring_poison();
            // A value is kept only when somebody will read it.
            if (held->receivers > 0) held->value = std::move(result);
            held->closed = true;
        }
        wake.notify_all();
    }
};

Installer::Installer(Installer&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_kind(other.m_kind) {}

Installer::~Installer() {
    if (m_state) m_state->finish_install(m_kind, fail(std::string(kInstallInterrupted)));
}

void Installer::finish(const InstallResult& result) {
    if (auto* state = std::exchange(m_state, nullptr)) state->finish_install(m_kind, result);
}

struct Waiter::Impl {
    std::shared_ptr<InstallChannel> channel;
    std::shared_ptr<WakeAll::Ticket> ticket;
};

Waiter::Waiter(std::shared_ptr<InstallChannel> channel, Executor executor) : m_impl(std::make_unique<Impl>()) {
    m_impl->ticket = channel->wake.listen(std::move(executor));
    {
        ++channel->slot.lock_ignoring_poison()->receivers;
    }
    m_impl->channel = std::move(channel);
}

Waiter::Waiter(Waiter&&) noexcept = default;

Waiter::~Waiter() {
    if (!m_impl) return;
    --m_impl->channel->slot.lock_ignoring_poison()->receivers;
}

Task<InstallResult> Waiter::wait(std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto& channel = *m_impl->channel;
    for (;;) {
        {
            auto held = channel.slot.lock_ignoring_poison();
            if (held->closed) co_return held->value.value_or(fail(std::string(kInstallInterrupted)));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return fail(std::string(kInstallInterrupted));
        co_await m_impl->ticket->wait(deadline - now);
    }
}

Result<std::variant<Installer, Waiter>> ComponentsState::begin_install(ComponentKind kind, Executor executor) {
    auto installs = m_installs.lock();
    if (!installs) return fail(std::string(kStateLocked));
    auto& map = **installs;
    if (const auto it = map.find(kind); it != map.end())
        return std::variant<Installer, Waiter>(std::in_place_type<Waiter>, it->second, std::move(executor));
    map.emplace(kind, std::make_shared<InstallChannel>());
    return std::variant<Installer, Waiter>(std::in_place_type<Installer>, *this, kind);
}

void ComponentsState::finish_install(ComponentKind kind, const InstallResult& result) {
    std::shared_ptr<InstallChannel> channel;
    {
        // A poisoned map is still a map: the kind must be freed, or every
        // later caller would wait on an install nobody runs.
        auto installs = m_installs.lock_ignoring_poison();
        const auto it = installs->find(kind);
        if (it == installs->end()) return;
        channel = std::move(it->second);
        installs->erase(it);
    }
    channel->close(result);
}

void ComponentsState::store_progress(const ComponentProgress& progress) {
    auto map = m_progress.lock();
    if (!map) return;
    (**map)[progress.kind] = progress;
}

std::optional<ComponentProgress> ComponentsState::stored_progress(ComponentKind kind) {
    auto map = m_progress.lock();
    if (!map) return std::nullopt;
    const auto it = (*map)->find(kind);
    if (it == (*map)->end()) return std::nullopt;
    return it->second;
}

bool ComponentsState::installing(ComponentKind kind) {
    auto installs = m_installs.lock_ignoring_poison();
    return installs->contains(kind);
}

std::size_t ComponentsState::waiting(ComponentKind kind) {
    std::shared_ptr<InstallChannel> channel;
    {
        auto installs = m_installs.lock_ignoring_poison();
        const auto it = installs->find(kind);
        if (it == installs->end()) return 0;
        channel = it->second;
    }
    return channel->slot.lock_ignoring_poison()->receivers;
}

}  // namespace tulv::components
