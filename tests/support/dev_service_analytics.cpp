#include "dev_service_analytics.h"

#include <condition_variable>
#include <mutex>

namespace tulv::testing {

using nlohmann::json;

struct DevAnalytics::State {
    explicit State(DevStore& store) : store(store) {}
    DevStore& store;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::optional<unsigned> delivery_status;
};

namespace {

constexpr const char* kBatches = "analytics-batches";
constexpr const char* kDeliveries = "delivery-reports";

void append(DevAnalytics::State& state, const char* document, json entry) {
    {
        std::lock_guard lock(state.mutex);
        json kept = state.store.load(document, json::array());
        if (!kept.is_array()) kept = json::array();
        kept.push_back(std::move(entry));
        state.store.save(document, std::move(kept));
    }
    state.changed.notify_all();
}

std::size_t kept_count(DevAnalytics::State& state, const char* document) {
    const json kept = state.store.load(document, json::array());
    return kept.is_array() ? kept.size() : 0;
}

bool wait_kept(DevAnalytics::State& state, const char* document, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, limit, [&] { return kept_count(state, document) >= count; });
}

}  // namespace

std::vector<json> DevAnalytics::batches() const {
    std::lock_guard lock(m_state->mutex);
    const json kept = m_state->store.load(kBatches, json::array());
    return kept.is_array() ? std::vector<json>(kept.begin(), kept.end()) : std::vector<json>();
}

std::vector<DevDeliveryReport> DevAnalytics::deliveries() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<DevDeliveryReport> out;
    const json kept = m_state->store.load(kDeliveries, json::array());
    if (!kept.is_array()) return out;
    for (const auto& entry : kept) out.push_back({entry.value("token", ""), entry.value("body", json())});
    return out;
}

bool DevAnalytics::wait_batches(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_kept(*m_state, kBatches, count, limit);
}

bool DevAnalytics::wait_deliveries(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_kept(*m_state, kDeliveries, count, limit);
}

void DevAnalytics::answer_deliveries(std::optional<unsigned> status) {
    std::lock_guard lock(m_state->mutex);
    m_state->delivery_status = status;
}

DevAnalytics add_analytics_endpoints(DevService& service) {
    auto state = std::make_shared<DevAnalytics::State>(service.store());
    service.route("POST", "/api/analytics/events", [state](const DevRequest& request) {
        if (!json::accept(request.body)) return DevReply::error(400, "bad_json");
        json body = json::parse(request.body);
        if (!body.is_object() || !body.contains("events") || !body["events"].is_array())
            return DevReply::error(400, "bad_batch");
        append(*state, kBatches, std::move(body));
        return DevReply::json(200, {{"ok", true}});
    });
    service.route("POST", "/api/diagnostics/deliveries", [state](const DevRequest& request) {
        {
            std::lock_guard lock(state->mutex);
            if (state->delivery_status) return DevReply::error(*state->delivery_status, "scripted");
        }
        if (!json::accept(request.body)) return DevReply::error(400, "bad_json");
        append(*state, kDeliveries, json{{"token", request.bearer()}, {"body", json::parse(request.body)}});
        return DevReply::json(200, {{"ok", true}});
    });
    return DevAnalytics(state);
}

}  // namespace tulv::testing
