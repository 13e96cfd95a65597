// The analytics events an in-process app's subsystems queue, recorded in
// place of the analytics queue as "name params" (the params as compact
// JSON), in the order they were queued. Made from the app, it replaces the
// app's seam; every subsystem's record holds that seam by reference, so
// their calls arrive here. Header-only. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace tulv::testing {

class RecordedAnalytics {
public:
    explicit RecordedAnalytics(app::App& app) {
        app.seams().analytics_event = [state = m_state](std::string_view name, const nlohmann::json& params) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(std::string(name) + " " + params.dump());
        };
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->events;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> events;
    };
    // Shared with the seam, which may outlive this recorder.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tulv::testing
