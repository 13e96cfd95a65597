#include "friends/delivery.h"

#include <chrono>

#include "base/utf8.h"
#include "drops/drops_api.h"

namespace tulv::friends {

void FriendFiles::keep(FriendSendJob job) {
    auto jobs = m_jobs.lock_ignoring_poison();
    if (jobs->size() >= kKeptFailures) jobs->pop_front();
    jobs->push_back(std::move(job));
}

std::optional<FriendSendJob> FriendFiles::take(std::string_view id) {
    auto jobs = m_jobs.lock_ignoring_poison();
    const auto it = std::ranges::find(*jobs, id, &FriendSendJob::id);
    if (it == jobs->end()) return std::nullopt;
    auto job = std::move(*it);
    jobs->erase(it);
    return job;
}

FriendDelivery::FriendDelivery(std::shared_ptr<FriendHost> host, std::string id, std::vector<std::string> names,
                               std::string owner)
    : m_host(std::move(host)), m_id(std::move(id)), m_names(std::move(names)), m_owner(std::move(owner)) {}

std::optional<std::string> FriendDelivery::delivery() const {
    return m_known.lock_ignoring_poison()->delivery;
}

void FriendDelivery::set_created(std::string delivery, nlohmann::json friend_info) {
    auto known = m_known.lock_ignoring_poison();
    known->delivery = std::move(delivery);
    known->friend_info = std::move(friend_info);
}

void FriendDelivery::set_via(std::string_view via) {
    m_known.lock_ignoring_poison()->via = std::string(via);
}

void FriendDelivery::set_session(drops::PeerSession session) {
    m_known.lock_ignoring_poison()->session = std::move(session);
}

std::optional<drops::PeerSession> FriendDelivery::take_session() {
    return std::exchange(m_known.lock_ignoring_poison()->session, std::nullopt);
}

nlohmann::json FriendDelivery::progress(std::string_view state, std::uint64_t sent, std::uint64_t total,
                                        const std::optional<std::string>& reason) const {
    const auto or_null = [](const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    auto known = m_known.lock_ignoring_poison();
    return nlohmann::json{{"count", m_names.size()}, {"delivery", or_null(known->delivery)},
                          {"friend", or_null(known->friend_info)},  {"id", m_id},
                          {"names", m_names},             {"owner", m_owner},
                          {"reason", or_null(reason)},    {"sent", sent},
                          {"state", state},               {"total", total},
                          {"via", or_null(known->via)}};
}

std::vector<std::string> delivery_names(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (const auto& file : files)
        if (auto name = drops::final_name(file); name && utf8::is_valid(*name)) names.push_back(std::move(*name));
    return names;
}

void emit_friend_progress(const FriendDelivery& delivery, std::string_view state, std::uint64_t sent,
                          std::uint64_t total, const std::optional<std::string>& reason) {
    const auto payload = delivery.progress(state, sent, total, reason);
    delivery.host().drops->neighbours->emit("friend-file-progress", payload);
}

Task<void> cancel_unsent_session(std::shared_ptr<FriendDelivery> delivery) {
    auto session = delivery->take_session();
    if (!session) co_return;
    const auto& drops = *delivery->host().drops;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(drops.limits.cancel_request);
    if (!co_await drops::send_session_cancel(std::move(*session), limit))
        drops.neighbours->warn("friend_file_cancel_unsent", {{"id", delivery->id()}});
}

}  // namespace tulv::friends
