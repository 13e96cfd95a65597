#include "support/sender_host.h"

#include "net/http_client.h"

namespace tulv::testing {

Result<std::string> SenderNeighbours::device_id() { return m_sender.self_id; }

Result<std::filesystem::path> SenderNeighbours::downloads() {
    if (!downloads_folder) return QuietDropNeighbours::downloads();
    return *downloads_folder;
}

Result<std::string> SenderNeighbours::current_key() { return std::string("sign-in-token"); }

Task<Result<nlohmann::json>> SenderNeighbours::fetch_devices() {
    nlohmann::json devices;
    {
        std::lock_guard lock(m_sender.m_mutex);
        devices = m_sender.m_devices;
    }
    co_return nlohmann::json{{"secret", SenderHost::kSecret}, {"devices", std::move(devices)}};
}

void SenderNeighbours::emit(std::string_view event, const nlohmann::json& payload) {
    // Notified under the lock: a test that saw the event may end and
    // destroy this host while the runtime's thread, which outlives the
    // condition, would still be notifying it.
    std::lock_guard lock(m_sender.m_mutex);
    m_sender.m_events.emplace_back(std::string(event), payload);
    m_sender.m_changed.notify_all();
}

Result<std::shared_ptr<net::Client>> SenderNeighbours::make_client(net::ClientConfig config) {
    return m_make(std::move(config));
}

void SenderNeighbours::warn(std::string_view event, const nlohmann::json& data) {
    std::lock_guard lock(m_sender.m_mutex);
    m_sender.m_warnings.emplace_back(std::string(event), data);
}

SenderHost::SenderHost(ClientMaker make_client) {
    neighbours = std::make_shared<SenderNeighbours>(
        *this, [this, make = std::move(make_client)](net::ClientConfig config) {
            return make(runtime.executor(), std::move(config));
        });
    const Spawn start = [this](Task<void> task, std::string name) {
        return tulv::spawn(runtime.executor(), std::move(task), std::move(name));
    };
    host = std::make_shared<drops::DropHost>(drops, runtime.blocking_executor(), start, neighbours, m_staging.path(),
                                             std::filesystem::path());
}

void SenderHost::set_devices(nlohmann::json devices) {
    {
        std::lock_guard lock(m_mutex);
        m_devices = std::move(devices);
    }
    const auto guard = drops.lock();
    guard->lan.reset();
}

nlohmann::json SenderHost::device(const std::string& id, std::uint16_t port, const std::string& fingerprint) {
    return {{"id", id}, {"name", id}, {"platform", "linux"}, {"addresses", {"127.0.0.1"}}, {"port", port},
            {"fingerprint", fingerprint}};
}

std::vector<nlohmann::json> SenderHost::events(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : m_events)
        if (event == name) out.push_back(payload);
    return out;
}

std::vector<std::pair<std::string, nlohmann::json>> SenderHost::warnings() const {
    std::lock_guard lock(m_mutex);
    return m_warnings;
}

}  // namespace tulv::testing

namespace tulv::testing {

std::optional<nlohmann::json> SenderHost::wait_progress(const std::string& id,
                                                       const std::function<bool(const nlohmann::json&)>& match) {
    std::unique_lock lock(m_mutex);
    std::optional<nlohmann::json> found;
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
        for (const auto& [event, payload] : m_events)
            if ((event == "drop-progress" || event.starts_with("friend-file-")) && payload["id"] == id && match(payload)) {
                found = payload;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<nlohmann::json> SenderHost::final_progress(const std::string& id) {
    return wait_progress(id, [](const nlohmann::json& p) {
        return p["state"] == "done" || p["state"] == "delivered" || p["state"] == "cancelled" || p["state"] == "failed";
    });
}

std::optional<nlohmann::json> SenderHost::progress_in(const std::string& id, std::string_view state) {
    return wait_progress(id, [state](const nlohmann::json& p) { return p["state"] == state; });
}

}  // namespace tulv::testing
