#include "dev_service_computer.h"

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <utility>
#include <map>
#include <mutex>

namespace tulv::testing {

using nlohmann::json;

struct DevComputer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<json> runs;
    std::vector<json> beats;
    std::size_t leaves = 0;
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::vector<json>> reports;
    std::map<std::string, bool> stops;
    std::map<std::string, std::vector<json>> results;
    std::deque<std::string> pending;
    std::size_t connections = 0;
    std::size_t closes = 0;
    std::uint64_t generation = 0;
    std::chrono::milliseconds beat_delay{0};

    // Under the mutex.
    void touched() {
        ++generation;
        changed.notify_all();
    }
};

namespace {

json body_of(const DevRequest& request) { return json::parse(request.body, nullptr, false); }

DevReply run_report(DevComputer::State& state, const std::string& id, const json& body) {
    std::lock_guard lock(state.mutex);
    state.reports[id].push_back(body);
    auto& kept = state.outputs[id];
    const auto offset = body.value("offset", std::uint64_t{0});
    if (offset > kept.size()) return DevReply::error(409, "offset out of range");
    kept.resize(offset);
    kept += body.value("output", std::string());
    const bool stop = state.stops[id];
    state.touched();
    return DevReply::json(200, json{{"offset", kept.size()}, {"stop", stop}});
}

}  // namespace

DevComputer add_computer_endpoints(DevService& service) {
    auto state = std::make_shared<DevComputer::State>();
    service.route("POST", "/api/workspace/computer", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->beats.push_back(body_of(request));
        json run = nullptr;
        if (!state->runs.empty()) {
            run = std::move(state->runs.front());
            state->runs.pop_front();
        }
        state->touched();
        auto reply = DevReply::json(200, json{{"run", run}});
        reply.delay = std::exchange(state->beat_delay, std::chrono::milliseconds(0));
        return reply;
    });
    service.route("POST", "/api/workspace/computer/leave", [state](const DevRequest&) {
        std::lock_guard lock(state->mutex);
        ++state->leaves;
        state->touched();
        return DevReply::text(204, "");
    });
    service.route("POST", "/api/workspace/computer/runs/*", [state](const DevRequest& request) {
        const std::string id = request.path.substr(request.path.rfind('/') + 1);
        return run_report(*state, id, body_of(request));
    });
    service.route("GET", "/api/workspace/computer/calls", [state](const DevRequest&) {
        DevReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        std::size_t closes_seen = 0;
        {
            std::lock_guard lock(state->mutex);
            ++state->connections;
            closes_seen = state->closes;
            state->touched();
        }
        reply.live = [state, closes_seen]() -> DevLivePoll {
            std::lock_guard lock(state->mutex);
            if (state->closes != closes_seen) return {"", true};
            DevLivePoll poll;
            while (!state->pending.empty()) {
                poll.piece += state->pending.front();
                state->pending.pop_front();
            }
            return poll;
        };
        return reply;
    });
    service.route("POST", "/api/workspace/computer/calls/*", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->results[request.path.substr(request.path.rfind('/') + 1)].push_back(body_of(request));
        state->touched();
        return DevReply::json(200, json::object());
    });
    service.route("POST", "/dev/computer/run", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->runs.push_back(body_of(request));
        return DevReply::json(200, json::object());
    });
    service.route("POST", "/dev/computer/call", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->pending.push_back("event: call\ndata: " + request.body + "\n\n");
        return DevReply::json(200, json::object());
    });
    return DevComputer(state);
}

void DevComputer::assign(json run) {
    std::lock_guard lock(m_state->mutex);
    m_state->runs.push_back(std::move(run));
}

void DevComputer::stream(std::string text) {
    std::lock_guard lock(m_state->mutex);
    m_state->pending.push_back(std::move(text));
}

void DevComputer::call(const json& call) { stream("event: call\ndata: " + call.dump() + "\n\n"); }

void DevComputer::close_stream() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->closes;
}

void DevComputer::delay_next_beat(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_state->mutex);
    m_state->beat_delay = delay;
}

void DevComputer::stop_run(const std::string& id) {
    std::lock_guard lock(m_state->mutex);
    m_state->stops[id] = true;
}

std::vector<json> DevComputer::beats() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->beats;
}

std::size_t DevComputer::leaves() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->leaves;
}

std::string DevComputer::output(const std::string& id) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->outputs.find(id);
    return it == m_state->outputs.end() ? std::string() : it->second;
}

std::vector<json> DevComputer::reports(const std::string& id) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->reports.find(id);
    return it == m_state->reports.end() ? std::vector<json>{} : it->second;
}

std::vector<json> DevComputer::results(const std::string& id) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->results.find(id);
    return it == m_state->results.end() ? std::vector<json>{} : it->second;
}

std::size_t DevComputer::stream_connections() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

bool DevComputer::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(m_state->mutex);
            seen = m_state->generation;
        }
        // Outside the lock: the check reads through the getters.
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock lock(m_state->mutex);
        const auto next = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        m_state->changed.wait_until(lock, next, [&] { return m_state->generation != seen; });
    }
}

}  // namespace tulv::testing
