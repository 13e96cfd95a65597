#include "dev_service_friend_files.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <map>
#include <mutex>

#include "base/read_file.h"
#include "base/hex.h"
#include "drops/protocol.h"
#include "test_helpers.h"

namespace tulv::testing {

using nlohmann::json;

struct DevFriendFiles::State {
    mutable std::mutex mutex;
    DevService* service = nullptr;
    DevFriends* friends = nullptr;
    std::map<std::string, json, std::less<>> devices;    // handle -> Peer records
    std::function<json(const std::string&)> devices_of;
    std::map<std::string, std::string, std::less<>> secrets;  // handle -> LAN pass phrase
    std::map<std::string, json, std::less<>> deliveries;
    // "<id>/<i>" -> its file in the service's folder. The names are ours, so
    // no request path reaches the file system.
    std::map<std::string, std::filesystem::path, std::less<>> objects;
    std::uint64_t next_object = 0;
    std::function<void(const std::string&, const json&)> tell;
    std::function<json(const std::string&)> character_of;
    json limits = json::object();
    int next = 1;

    // Keeps `file`, a file in the service's folder, as the object `key` in
    // place of any before (a GET that has that one open reads it to its end).
    bool keep(const std::string& key, const std::filesystem::path& file) {
        const auto object = service->files() / ("object-" + std::to_string(next_object++));
        std::error_code ec;
        std::filesystem::rename(file, object, ec);
        if (ec) return false;
        auto& slot = objects[key];
        if (!slot.empty()) std::filesystem::remove(slot, ec);
        slot = object;
        return true;
    }

    void keep_bytes(const std::string& key, const std::string& bytes) {
        const auto file = service->files() / ("given-" + std::to_string(next_object++));
        write_file(file, bytes);
        keep(key, file);
    }

    // A new delivery from one handle to another, as the service keeps it.
    json made(const std::string& id, const std::string& from, const std::string& to, json files, json said,
              std::string_view status, json via) const {
        return {{"id", id},         {"from", from},     {"fromName", friends->name_of(from)},
                {"to", to},         {"files", std::move(files)}, {"said", std::move(said)},
                {"status", status}, {"via", std::move(via)},     {"expires", service->service_time() + kDevFriendFileLife}};
    }

    json character(const std::string& handle) const { return character_of ? character_of(handle) : json(nullptr); }

    std::string secret_of(const std::string& handle) const {
        const auto found = secrets.find(handle);
        return found == secrets.end() ? std::string("dev-lan-pass-phrase") : found->second;
    }
};

void DevFriendFiles::set_devices(std::string handle, json devices) {
    std::lock_guard lock(m_state->mutex);
    m_state->devices[std::move(handle)] = std::move(devices);
}

void DevFriendFiles::set_devices_of(std::function<json(const std::string&)> devices_of) {
    std::lock_guard lock(m_state->mutex);
    m_state->devices_of = std::move(devices_of);
}

void DevFriendFiles::set_lan_secret(std::string handle, std::string secret) {
    std::lock_guard lock(m_state->mutex);
    m_state->secrets[std::move(handle)] = std::move(secret);
}

void DevFriendFiles::on_event(std::function<void(const std::string&, const json&)> tell) {
    std::lock_guard lock(m_state->mutex);
    m_state->tell = std::move(tell);
}

void DevFriendFiles::set_character_of(std::function<json(const std::string&)> character_of) {
    std::lock_guard lock(m_state->mutex);
    m_state->character_of = std::move(character_of);
}

void DevFriendFiles::set_limits(json limits) {
    std::lock_guard lock(m_state->mutex);
    m_state->limits = std::move(limits);
}

std::optional<json> DevFriendFiles::delivery(std::string_view id) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->deliveries.find(id);
    if (found == m_state->deliveries.end()) return std::nullopt;
    return found->second;
}

std::string DevFriendFiles::add_ready(std::string from, std::string to,
                                      std::vector<std::pair<std::string, std::string>> files,
                                      std::optional<std::string> held) {
    std::lock_guard lock(m_state->mutex);
    const auto id = "ff-" + std::to_string(m_state->next++);
    json listed = json::array();
    for (std::size_t i = 0; i < files.size(); ++i) {
        listed.push_back({{"name", files[i].first}, {"size", files[i].second.size()}});
        if (!held) m_state->keep_bytes(id + "/" + std::to_string(i), files[i].second);
    }
    json delivery = m_state->made(id, from, to, listed, "", "ready", held ? "lan" : "cloud");
    if (held) delivery["heldDevice"] = *held;
    m_state->deliveries[id] = std::move(delivery);
    return id;
}

void DevFriendFiles::store(std::string id, std::size_t index, std::string bytes) {
    std::lock_guard lock(m_state->mutex);
    m_state->keep_bytes(id + "/" + std::to_string(index), bytes);
}

json DevFriendFiles::take_untold(std::string_view handle) {
    std::lock_guard lock(m_state->mutex);
    json ids = json::array();
    for (auto& [id, delivery] : m_state->deliveries) {
        if (delivery["to"].get<std::string>() != handle || delivery["status"] != "ready" || delivery.value("told", false)) continue;
        delivery["told"] = true;
        ids.push_back(id);
    }
    return ids;
}

std::optional<std::string> DevFriendFiles::stored(std::string_view id, std::size_t index) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->objects.find(std::string(id) + "/" + std::to_string(index));
    if (found == m_state->objects.end()) return std::nullopt;
    auto bytes = read_file(found->second);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::string dev_delivery_token(std::string_view secret, std::string_view id) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest, &size);
    return hex::lower(digest, size);
}

namespace {

constexpr std::string_view kCreateRoutes = "/api/friends/";
constexpr std::string_view kFileRoutes = "/api/friend-files/";
constexpr std::string_view kStorage = "/storage/";

// The event of a status change, as the game-progress stream carries it.
void tell_both(DevFriendFiles::State& state, const json& delivery) {
    if (!state.tell) return;
    json data{{"id", delivery["id"]}, {"status", delivery["status"]}, {"from", delivery["fromName"]}};
    if (delivery.contains("heldDevice")) data["heldDevice"] = delivery["heldDevice"];
    for (const char* side : {"to", "from"}) state.tell(delivery[side].get<std::string>(), data);
}

json listed(const DevFriendFiles::State& state, const json& delivery, bool incoming) {
    json item{{"id", delivery["id"]},     {"status", delivery["status"]}, {"files", delivery["files"]},
              {"said", delivery["said"]}, {"via", delivery["via"]},       {"expires", delivery["expires"]}};
    if (incoming) {
        const std::string from = delivery["from"];
        item["handle"] = from;
        item["name"] = delivery["fromName"];
        item["character"] = state.character(from);
    } else {
        item["handle"] = delivery["to"];
    }
    return item;
}

DevReply create(DevFriendFiles::State& state, const DevRequest& request, const std::string& me) {
    const auto to = dev_segment_after(request.path, kCreateRoutes);
    if (!state.friends->are_friends(me, to)) return DevReply::error(403, "not_friends");
    const auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("files") || !body["files"].is_array() || !body.contains("said"))
        return DevReply::error(400, "bad_request");
    const auto id = "ff-" + std::to_string(state.next++);
    state.deliveries[id] = state.made(id, me, to, body["files"], body["said"], "sending", nullptr);
    const auto devices = state.devices.contains(to) ? state.devices[to]
                         : state.devices_of        ? state.devices_of(to)
                                                   : json::array();
    return DevReply::json(200, {{"id", id},
                                {"token", dev_delivery_token(state.secret_of(to), id)},
                                {"devices", devices},
                                {"friend", {{"handle", to},
                                            {"name", state.friends->name_of(to)},
                                            {"character", state.character(to)}}}});
}

DevReply change(DevFriendFiles::State& state, const DevRequest& request, const std::string& me) {
    const auto id = dev_segment_after(request.path, kFileRoutes);
    const auto action = dev_last_segment(request.path);
    const auto found = state.deliveries.find(id);
    if (found == state.deliveries.end()) return DevReply::error(404, "not_found");
    auto& delivery = found->second;
    const bool sender = delivery["from"] == me, receiver = delivery["to"] == me;
    const auto files = delivery["files"].size();
    if (action == "uploads" && sender) {
        json uploads = json::array();
        for (std::size_t i = 0; i < files; ++i)
            uploads.push_back({{"url", state.service->url() + std::string(kStorage) + id + "/" + std::to_string(i)},
                               {"headers", {{"x-dev-object", id}}}});
        return DevReply::json(200, {{"uploads", uploads}});
    }
    if (action == "stored" && sender) {
        for (std::size_t i = 0; i < files; ++i)
            if (!state.objects.contains(id + "/" + std::to_string(i))) return DevReply::error(409, "not_stored");
        delivery["status"] = "ready";
        delivery["via"] = "cloud";
    } else if (action == "cancel" && sender) {
        delivery["status"] = "cancelled";
    } else if (action == "held" && receiver) {
        const auto body = json::parse(request.body, nullptr, false);
        delivery["status"] = "ready";
        delivery["via"] = "lan";
        if (body.is_object() && body.contains("device")) delivery["heldDevice"] = body["device"];
    } else if (action == "accept" && receiver) {
        json downloads = json::array();
        if (delivery["via"] == "cloud") {
            for (std::size_t i = 0; i < files; ++i)
                downloads.push_back({{"name", delivery["files"][i]["name"]},
                                     {"url", state.service->url() + std::string(kStorage) + id + "/" + std::to_string(i)},
                                     {"size", delivery["files"][i]["size"]}});
        }
        delivery["status"] = "accepted";
        tell_both(state, delivery);
        return DevReply::json(200, {{"downloads", downloads}});
    } else if (action == "decline" && receiver) {
        delivery["status"] = "declined";
    } else {
        return DevReply::error(404, "not_found");
    }
    tell_both(state, delivery);
    return DevReply::json(200, {{"ok", true}});
}

}  // namespace

DevFriendFiles add_friend_file_endpoints(DevService& service, DevFriends& friends) {
    auto state = std::make_shared<DevFriendFiles::State>();
    state->service = &service;
    state->friends = &friends;
    using Guard = std::lock_guard<std::mutex>;
    DevFriends* people = &friends;

    service.route("POST", "/api/friends/*/files", [state, people](const DevRequest& request) {
        const auto me = people->caller(request);
        Guard lock(state->mutex);
        if (me.empty()) return DevReply::error(401, "unauthorized");
        return create(*state, request, me);
    });
    service.route("POST", "/api/friend-files/*/*", [state, people](const DevRequest& request) {
        const auto me = people->caller(request);
        Guard lock(state->mutex);
        if (me.empty()) return DevReply::error(401, "unauthorized");
        return change(*state, request, me);
    });
    service.route("GET", "/api/friend-files", [state, people](const DevRequest& request) {
        const auto me = people->caller(request);
        Guard lock(state->mutex);
        if (me.empty()) return DevReply::error(401, "unauthorized");
        json incoming = json::array(), outgoing = json::array();
        for (const auto& [id, delivery] : state->deliveries) {
            // The receiver's devices check an arriving delivery against this
            // list, so a delivery still being sent is in it too.
            if (delivery["to"] == me) incoming.push_back(listed(*state, delivery, true));
            if (delivery["from"] == me) outgoing.push_back(listed(*state, delivery, false));
        }
        return DevReply::json(200, {{"incoming", incoming}, {"outgoing", outgoing}, {"limits", state->limits}});
    });
    // Objects go to files and come back from them in pieces: a large one
    // (the download benchmark's 512 MiB) is never held in memory.
    service.route_to_file("PUT", "/storage/*/*", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto key = std::string(request.path.substr(kStorage.size()));
        const auto id = key.substr(0, key.find('/'));
        if (!state->deliveries.contains(id)) return DevReply::error(404, "not_found");
        // The header the uploads answer handed out must come along.
        const auto* object = request.header("x-dev-object");
        if (!object || *object != id) return DevReply::error(403, "signature_mismatch");
        std::error_code ec;
        const auto size = std::filesystem::file_size(request.body_file, ec);
        if (ec || !state->keep(key, request.body_file)) return DevReply::error(500, "not_stored");
        return DevReply::json(200, {{"stored", size}});
    });
    service.route("GET", "/storage/*/*", [state](const DevRequest& request) {
        Guard lock(state->mutex);
        const auto found = state->objects.find(request.path.substr(kStorage.size()));
        if (found == state->objects.end()) return DevReply::error(404, "not_found");
        DevReply reply = DevReply::text(200, "", "application/octet-stream");
        reply.file = found->second;
        return reply;
    });
    return DevFriendFiles(std::move(state));
}

void tell_game_streams(DevFriendFiles& files, DevCompanion companion,
                       std::map<std::string, std::string> character_of_handle) {
    files.on_event([companion, characters = std::move(character_of_handle)](const std::string& handle,
                                                                             const json& data) mutable {
        if (const auto found = characters.find(handle); found != characters.end())
            companion.push_event(found->second, "friend_file", data);
    });
}

}  // namespace tulv::testing
