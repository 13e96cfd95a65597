// The analytics events an in-process app's subsystems queue, recorded in
// place of the analytics queue as "name params" (the params as compact
// JSON), in the order they were queued. It is given to the app at
// construction (`app::Parts`) as the analytics queue every subsystem's
// record holds, so their calls arrive here; the focus record and the send
// are left out. Header-only. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/parts.h"
#include "log/analytics_events.h"
#include "support/left_out_seams.h"

namespace tulv::testing {

class RecordedAnalytics {
public:
    // The in-process tests' parts (left_out_seams.h) with this queue.
    app::Parts parts() const {
        app::Parts parts;
        parts.analytics = std::make_shared<Queue>(m_state);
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
    // The queue the app holds, which may outlive this recorder.
    struct Queue : log::AnalyticsEvents {
        explicit Queue(std::shared_ptr<State> state) : state(std::move(state)) {}
        void analytics_event(std::string_view name, const nlohmann::json& params) override {
            std::lock_guard lock(state->mutex);
            state->events.push_back(std::string(name) + " " + params.dump());
        }
        void analytics_focus_changed(std::string_view, bool) override {}
        void spawn_analytics_send() override {}
        std::shared_ptr<State> state;
    };
    // Shared with the queue.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tulv::testing
