#include "drops/drops.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <nlohmann/json.hpp>

#include "base/record_json.h"
#include "base/runtime.h"
#include "drops/drops_api.h"

namespace tulv::drops {
namespace {

// The devices of a `/api/devices` answer; its secret is read apart, as its
// fault has a sentence of its own.
struct DeviceList {
    std::vector<Peer> devices;
};
BOOST_DESCRIBE_STRUCT(DeviceList, (), (devices))

// The parts of a POSIX path: the root as its own part, then each name;
// empty and "." parts dropped. ".." stays a name: the received list holds
// plain paths, so a caller's ".." never names one of them.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<LanServerInfo> Drops::serving() const {
    return *m_serving.lock_ignoring_poison();
}

void Drops::publish(LanServerInfo info) {
    *m_serving.lock_ignoring_poison() = std::move(info);
    m_serving_wake.notify_all();
}

Task<std::optional<LanServerInfo>> Drops::wait_serving(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    auto ticket = m_serving_wake.listen(co_await asio::this_coro::executor);
    for (;;) {
        if (auto value = serving()) co_return value;
        const auto now = Clock::now();
        if (now >= deadline) co_return std::nullopt;
        co_await ticket->wait(deadline - now);
    }
}

void Drops::remember_received(const std::filesystem::path& path) {
    auto fields = m_fields.lock_ignoring_poison();
    fields->received.push_back(path);
    while (fields->received.size() > kMaxReceived) fields->received.pop_front();
}

Result<std::string> Drops::require_received_file(std::string_view path) {
    const auto wanted = path_parts(path);
    const auto fields = m_fields.lock_ignoring_poison();
    for (const auto& received : fields->received)
        if (path_parts(received.native()) == wanted) return std::string(path);
    return fail(std::string(kNotReceived));
}

void Drops::hand_over(const std::vector<std::string>& paths) {
    auto fields = m_fields.lock_ignoring_poison();
    auto& list = fields->handed_over;
    for (const auto& path : paths) {
        // A path handed over again moves to the newest end.
        if (const auto it = std::ranges::find(list, path); it != list.end()) list.erase(it);
        list.push_back(path);
    }
    while (list.size() > kMaxHandedOver) list.pop_front();
}

Result<> Drops::check_handed_over(const std::vector<std::string>& paths) {
    const auto fields = m_fields.lock_ignoring_poison();
    for (const auto& path : paths)
        if (std::ranges::find(fields->handed_over, path) == fields->handed_over.end())
            return fail(std::string(kNotHandedOver));
    return {};
}

bool Drops::was_handed_over(std::string_view path) {
    const auto fields = m_fields.lock_ignoring_poison();
    return std::ranges::find(fields->handed_over, path) != fields->handed_over.end();
}

std::optional<LanRecord> cached_lan_record(Drops& drops, std::string_view token) {
    const auto guard = drops.lock();
    const auto& lan = guard->lan;
    if (!lan || lan->token != token) return std::nullopt;
    return *lan;
}

void store_lan_record(Drops& drops, LanRecord record) {
    const auto guard = drops.lock();
    guard->lan = std::move(record);
}

Result<Peer> read_peer(const nlohmann::json& value) {
    auto peer = record::read_value<Peer>(value);
    if (!peer) return fail(std::string(kBadDeviceList));
    return std::move(*peer);
}

Result<LanRecord> parse_lan_devices(std::string token, const nlohmann::json& answer, Clock::time_point now) {
    const std::string* secret = json_io::text_member(answer, "secret");
    if (!secret || secret->empty()) return fail(std::string(kNoLanSecret));
    auto list = record::read_value<DeviceList>(answer);
    if (!list) return fail(std::string(kBadDeviceList));
    return LanRecord{std::move(token), *secret, std::move(list->devices), now};
}

nlohmann::json devices_for_windows(nlohmann::json answer, std::string_view self) {
    if (!answer.is_object()) return answer;
    answer.erase("secret");
    answer["self"] = std::string(self);
    return answer;
}

Task<Result<std::string>> pooled_device_id(std::shared_ptr<DropHost> host) {
    const auto read = [neighbours = host->neighbours] { return neighbours->device_id(); };
    co_return co_await blocking(host->blocking, read);
}

Task<Result<std::filesystem::path>> pooled_downloads(std::shared_ptr<DropHost> host) {
    const auto find = [neighbours = host->neighbours] { return neighbours->downloads(); };
    co_return co_await blocking(host->blocking, find);
}

Result<> check_handed_over(Drops& drops, const std::vector<std::string>& paths) {
    return drops.check_handed_over(paths);
}

bool receiving_delivery(Drops& drops, std::string_view delivery) {
    const auto guard = drops.lock();
    for (const auto& [id, session] : guard->sessions)
        if (session.delivery && session.delivery->delivery == delivery) return true;
    return false;
}

}  // namespace tulv::drops
