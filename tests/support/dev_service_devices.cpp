#include "dev_service_devices.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tulv::testing {

struct DevDevices::State {
    mutable std::mutex mutex;
    std::map<std::string, std::string> beats;
    std::map<std::string, std::int64_t> seen;
    std::map<std::string, std::string> account;  // device id -> account of its beat
    std::vector<std::string> removals;
    // Every device removed, this start or an earlier one: it stays off the
    // lists, whatever it beats (kept in the store as "devices").
    std::set<std::string, std::less<>> removed;
    DevStore* store = nullptr;
    struct Listed {
        std::function<std::string()> owner;
        std::string id;
        std::string name;
        std::int64_t seen_ago = 0;
    };
    std::vector<Listed> listed;

    void restore() {
        const auto document = store->load("devices", nlohmann::json::object());
        const auto kept = document.is_object() ? document.value("removed", nlohmann::json::array()) : nlohmann::json();
        bool whole = kept.is_array();
        if (whole)
            for (const auto& id : kept) {
                if (id.is_string()) removed.insert(id.get<std::string>());
                else whole = false;
            }
        if (!whole) {
            std::fprintf(stderr, "dev_service: devices.json has entries of the wrong shape; they are skipped and the "
                                 "document is kept as devices-unreadable.json\n");
            store->save("devices-unreadable", document);
        }
    }
    void remove(const std::string& id) {
        removals.push_back(id);
        beats.erase(id);
        removed.insert(id);
        store->save("devices", {{"removed", removed}});
    }

    // The name each device is listed under: its beat's, and for a later
    // device (by id, so by when it was made) whose beat gave a name already
    // taken, that name with " (2)", " (3)"…: two programs on one computer
    // (`scripts/run --peer`) both give its host name. Under the mutex.
    std::map<std::string, std::string> names() const {
        std::map<std::string, std::string> out;
        std::map<std::string, int> seen_names;
        for (const auto& [id, body] : beats) {
            const auto beat = nlohmann::json::parse(body, nullptr, false);
            const std::string name = beat.is_object() ? beat.value("name", "") : "";
            const int count = ++seen_names[name];
            out[id] = count == 1 ? name : name + " (" + std::to_string(count) + ")";
        }
        return out;
    }
};

std::map<std::string, std::string> DevDevices::beats() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->beats;
}

std::vector<std::string> DevDevices::removals() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->removals;
}

namespace {

constexpr std::string_view kDeviceRoutes = "/api/devices/";

nlohmann::json listed(const std::string& id, const std::string& name, const nlohmann::json& beat, std::int64_t seen) {
    return {{"id", id},
            {"name", name},
            {"platform", beat.value("platform", "")},
            {"addresses", {"127.0.0.1"}},
            {"port", beat.value("port", 0)},
            {"fingerprint", beat.value("fingerprint", "")},
            {"kind", "computer"},
            {"seen", seen}};
}

}  // namespace

nlohmann::json DevDevices::devices_of(std::string_view account) const {
    std::lock_guard lock(m_state->mutex);
    nlohmann::json out = nlohmann::json::array();
    const auto names = m_state->names();
    for (const auto& [id, body] : m_state->beats) {
        const auto beat = nlohmann::json::parse(body, nullptr, false);
        if (m_state->account[id] != account || !beat.is_object() || m_state->removed.contains(id)) continue;
        auto record = listed(id, names.at(id), beat, 0);
        record.erase("kind");
        record.erase("seen");
        out.push_back(std::move(record));
    }
    return out;
}

void DevDevices::list_device(std::function<std::string()> owner, std::string id, std::string name, std::int64_t seen_ago) {
    std::lock_guard lock(m_state->mutex);
    m_state->listed.push_back({std::move(owner), std::move(id), std::move(name), seen_ago});
}

DevDevices add_device_endpoints(DevService& service) {
    auto state = std::make_shared<DevDevices::State>();
    state->store = &service.store();
    state->restore();
    DevService* owner = &service;
    service.route("GET", "/api/devices", [state, owner](const DevRequest& request) {
        const auto caller = owner->players().player_of(request.bearer());
        std::vector<DevDevices::State::Listed> given;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& device : state->listed)
                if (!state->removed.contains(device.id)) given.push_back(device);
        }
        nlohmann::json devices = nlohmann::json::array();
        // The owners are asked without the lock: their lookup takes the
        // accounts' own.
        for (const auto& device : given)
            if (device.owner() == caller)
                devices.push_back({{"id", device.id},
                                   {"name", device.name},
                                   {"platform", "linux"},
                                   {"addresses", {"127.0.0.1"}},
                                   {"port", 0},
                                   {"fingerprint", ""},
                                   {"kind", "computer"},
                                   {"seen", owner->service_time() - device.seen_ago}});
        std::lock_guard lock(state->mutex);
        const auto names = state->names();
        for (const auto& [id, body] : state->beats) {
            const auto& of = state->account[id];
            const auto beat = nlohmann::json::parse(body, nullptr, false);
            if ((!caller.empty() && !of.empty() && of != caller) || !beat.is_object() || state->removed.contains(id))
                continue;
            devices.push_back(listed(id, names.at(id), beat, state->seen[id]));
        }
        return DevReply::json(200, {{"secret", kDevLanSecret}, {"devices", devices}});
    });
    // "/api/devices/<id>": a final "*" takes any rest, so other device
    // routes (activity, apps) with more literal characters still win, and
    // anything deeper than one segment is not a heartbeat.
    service.route("POST", "/api/devices/*", [state, owner](const DevRequest& request) {
        const std::string id = request.path.substr(kDeviceRoutes.size());
        if (id.empty() || id.find('/') != std::string::npos) return DevReply::error(404, "not_found");
        if (!nlohmann::json::accept(request.body)) return DevReply::error(400, "bad_json");
        const auto account = owner->players().player_of(request.bearer());
        std::lock_guard lock(state->mutex);
        state->account[id] = account;
        state->beats[id] = request.body;
        state->seen[id] = owner->service_time();
        return DevReply::json(200, {{"ok", true}});
    });
    // A device another account beats or is listed with is not the caller's
    // to remove.
    service.route("POST", "/api/devices/*/remove", [state, owner](const DevRequest& request) {
        const std::string rest = request.path.substr(kDeviceRoutes.size());
        const std::string id = rest.substr(0, rest.find('/'));
        const auto caller = owner->players().player_of(request.bearer());
        std::vector<std::function<std::string()>> listed_to;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& device : state->listed)
                if (device.id == id) listed_to.push_back(device.owner);
        }
        // The owners are asked without the lock: their lookup takes the
        // accounts' own.
        bool others = false;
        for (const auto& of : listed_to) others = others || of() != caller;
        std::lock_guard lock(state->mutex);
        if (const auto beat = state->account.find(id); beat != state->account.end() && !beat->second.empty())
            others = others || beat->second != caller;
        if (others && !caller.empty()) return DevReply::error(404, "device_not_found");
        state->remove(id);
        return DevReply::json(200, {{"ok", true}});
    });
    return DevDevices(state);
}

}  // namespace tulv::testing
