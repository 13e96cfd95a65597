#include "dev_service_diagnostics.h"

#include <condition_variable>
#include <mutex>

#include "dev_service_store.h"

namespace tulv::testing {

namespace {
constexpr std::string_view kDiagnosticsStore = "diagnostics-logs";
// Longer than any request's own time limit: the program gives up first.
constexpr std::chrono::milliseconds kHang{60'000};
}  // namespace

struct DevLogIntake::State {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    DevLogAnswer answer = DevLogAnswer::ok;
    std::vector<nlohmann::json> entries;
    // Beside `entries`: when each arrived (none for those loaded from the store).
    std::vector<std::optional<std::chrono::system_clock::time_point>> arrivals;
    std::size_t requests = 0;
    DevStore* store = nullptr;
};

std::optional<DevLogAnswer> dev_log_answer(std::string_view name) {
    constexpr std::pair<std::string_view, DevLogAnswer> names[] = {
        {"ok", DevLogAnswer::ok},           {"unauthorized", DevLogAnswer::unauthorized},
        {"signature", DevLogAnswer::signature}, {"forbidden", DevLogAnswer::forbidden},
        {"unavailable", DevLogAnswer::unavailable}, {"hang", DevLogAnswer::hang}};
    for (const auto& [text, answer] : names)
        if (text == name) return answer;
    return std::nullopt;
}

void DevLogIntake::answer_with(DevLogAnswer answer) const {
    std::lock_guard lock(m_state->mutex);
    m_state->answer = answer;
}

std::vector<nlohmann::json> DevLogIntake::entries() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->entries;
}

std::optional<std::chrono::system_clock::time_point> DevLogIntake::arrived_at(std::size_t index) const {
    std::lock_guard lock(m_state->mutex);
    return index < m_state->arrivals.size() ? m_state->arrivals[index] : std::nullopt;
}

std::size_t DevLogIntake::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<nlohmann::json> DevLogIntake::wait_for_entries(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_until([count](const std::vector<nlohmann::json>& entries) { return entries.size() >= count; }, limit);
}

std::vector<nlohmann::json> DevLogIntake::wait_until(
    const std::function<bool(const std::vector<nlohmann::json>&)>& done, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_state->mutex);
    m_state->arrived.wait_for(lock, limit, [&] { return done(m_state->entries); });
    return m_state->entries;
}

DevLogIntake add_diagnostics_endpoints(DevService& service) {
    auto state = std::make_shared<DevLogIntake::State>();
    state->store = &service.store();
    const auto kept = service.store().load(std::string(kDiagnosticsStore), nlohmann::json{{"entries", nlohmann::json::array()}});
    if (kept.contains("entries") && kept["entries"].is_array())
        for (const auto& entry : kept["entries"]) state->entries.push_back(entry);
    state->arrivals.resize(state->entries.size());

    service.route("POST", "/api/diagnostics/logs", [state](const DevRequest& request) {
        std::unique_lock lock(state->mutex);
        ++state->requests;
        switch (state->answer) {
            case DevLogAnswer::unauthorized: return DevReply::error(401, "session_expired");
            case DevLogAnswer::signature: return DevReply::error(401, "signature_invalid");
            case DevLogAnswer::forbidden: return DevReply::error(403, "forbidden");
            case DevLogAnswer::unavailable: return DevReply::error(503, "unavailable");
            case DevLogAnswer::hang: {
                DevReply reply = DevReply::json(200, nlohmann::json::object());
                reply.delay = kHang;
                return reply;
            }
            case DevLogAnswer::ok: break;
        }
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("entries") || !body["entries"].is_array() ||
            !body.contains("device") || !body["device"].is_object())
            return DevReply::error(400, "invalid_body");
        const auto now = std::chrono::system_clock::now();
        for (const auto& entry : body["entries"]) {
            state->entries.push_back(entry);
            state->arrivals.emplace_back(now);
        }
        state->store->save(std::string(kDiagnosticsStore), nlohmann::json{{"entries", state->entries}});
        state->arrived.notify_all();
        return DevReply::json(200, {{"accepted", body["entries"].size()}});
    });
    service.route("GET", "/dev/diagnostics/logs", [state](const DevRequest&) {
        std::lock_guard lock(state->mutex);
        return DevReply::json(200, {{"entries", state->entries}, {"requests", state->requests}});
    });
    service.route("POST", "/dev/diagnostics/logs/answer", [state](const DevRequest& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const auto answer = body.is_object() && body.contains("answer") && body["answer"].is_string()
                                ? dev_log_answer(body["answer"].get<std::string>())
                                : std::nullopt;
        if (!answer) return DevReply::error(400, "invalid_answer");
        std::lock_guard lock(state->mutex);
        state->answer = *answer;
        return DevReply::json(200, nlohmann::json::object());
    });
    return DevLogIntake(state);
}

}  // namespace tulv::testing
