#include "dev_service_computer.h"

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace tulv::testing {

using nlohmann::json;

struct DevComputer::State {
    // One calls-stream connection; its answer holds it, so it is gone once
    // the connection ended.
    struct Stream {
        std::string device;
        std::chrono::steady_clock::time_point written;
    };
    // A queued event and the device it is for (empty: any).
    struct Pending {
        std::string device;
        std::string text;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<json> runs;
    std::vector<json> beats;
    std::size_t leaves = 0;
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::vector<json>> reports;
    std::map<std::string, bool> stops;
    std::map<std::string, std::vector<json>> results;
    std::deque<Pending> pending;
    // Every stream opened, oldest first.
    std::vector<std::weak_ptr<Stream>> streams;
    std::chrono::milliseconds keep_alive_every{0};
    std::size_t keep_alives = 0;
    std::size_t connections = 0;
    std::size_t closes = 0;
    std::uint64_t generation = 0;
    std::chrono::milliseconds beat_delay{0};

    // Under the mutex.
    void touched() {
        ++generation;
        changed.notify_all();
    }

    // The stream that takes events for `device` (any device when empty):
    // the newest open one. Under the mutex.
    std::shared_ptr<Stream> live_for(std::string_view device) const {
        for (auto it = streams.rbegin(); it != streams.rend(); ++it)
            if (auto stream = it->lock(); stream && (device.empty() || stream->device == device)) return stream;
        return nullptr;
    }

    // What `stream` sends now: the events queued for it, else a keep-alive
    // once it has been quiet long enough; ended when a newer stream of its
    // device took its place. Under the mutex.
    DevLivePoll poll(const std::shared_ptr<Stream>& stream) {
        if (live_for(stream->device) != stream) {
            touched();
            return {"", true};
        }
        const bool newest = live_for("") == stream;
        DevLivePoll out;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->device == stream->device || (it->device.empty() && newest)) {
                out.piece += it->text;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (out.piece.empty() && now - stream->written >= keep_alive_every) {
            out.piece = ": keep-alive\n\n";
            ++keep_alives;
            touched();
        }
        if (!out.piece.empty()) stream->written = now;
        return out;
    }
};

namespace {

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

DevComputer add_computer_endpoints(DevService& service, DevComputerOptions options) {
    auto state = std::make_shared<DevComputer::State>();
    state->keep_alive_every = options.keep_alive_every;
    service.route("POST", "/api/workspace/computer", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->beats.push_back(request.json_body());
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
        return run_report(*state, id, request.json_body());
    });
    service.route("GET", "/api/workspace/computer/calls", [state](const DevRequest& request) {
        DevReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        const auto form = dev_read_form(request.query);
        auto stream = std::make_shared<DevComputer::State::Stream>(DevComputer::State::Stream{
            form && form->contains("device") ? form->at("device") : std::string(), std::chrono::steady_clock::now()});
        std::size_t closes_seen = 0;
        {
            std::lock_guard lock(state->mutex);
            ++state->connections;
            std::erase_if(state->streams, [](const auto& s) { return s.expired(); });
            state->streams.push_back(stream);
            closes_seen = state->closes;
            state->touched();
        }
        reply.live = [state, stream, closes_seen]() -> DevLivePoll {
            std::lock_guard lock(state->mutex);
            if (state->closes != closes_seen) return {"", true};
            return state->poll(stream);
        };
        return reply;
    });
    service.route("POST", "/api/workspace/computer/calls/*", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->results[request.path.substr(request.path.rfind('/') + 1)].push_back(request.json_body());
        state->touched();
        return DevReply::json(200, json::object());
    });
    service.route("POST", "/dev/computer/run", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->runs.push_back(request.json_body());
        return DevReply::json(200, json::object());
    });
    service.route("POST", "/dev/computer/call", [state](const DevRequest& request) {
        const auto form = dev_read_form(request.query);
        std::lock_guard lock(state->mutex);
        state->pending.push_back({form && form->contains("device") ? form->at("device") : std::string(),
                                  "event: call\ndata: " + request.body + "\n\n"});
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
    m_state->pending.push_back({std::string(), std::move(text)});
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

std::size_t DevComputer::open_streams() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_state->streams, [](const auto& stream) { return !stream.expired(); }));
}

std::size_t DevComputer::keep_alives() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->keep_alives;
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
