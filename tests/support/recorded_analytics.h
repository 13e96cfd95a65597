// The analytics events an in-process app's subsystems queue, recorded in
// place of the analytics queue as "name params" (the params as compact
// JSON), in the order they were queued. Its seam is given to the app at
// construction (`app::Parts`); every subsystem's record holds that seam by
// reference, so their calls arrive here. Header-only. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/parts.h"
#include "support/left_out_seams.h"

namespace tulv::testing {

class RecordedAnalytics {
public:
    // The app's `analytics_event` seam, recording here.
    std::function<void(std::string_view name, const nlohmann::json& params)> seam() const {
        return [state = m_state](std::string_view name, const nlohmann::json& params) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(std::string(name) + " " + params.dump());
        };
    }

    // The in-process tests' parts (left_out_seams.h) with this seam.
    app::Parts parts() const {
        app::Parts parts;
        parts.seams.analytics_event = seam();
        return without_entrance_or_game(std::move(parts));
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->events;
    }
    // Forgets what was recorded so far (the events of a fixture's set-up).
    void clear() {
        std::lock_guard lock(m_state->mutex);
        m_state->events.clear();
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
