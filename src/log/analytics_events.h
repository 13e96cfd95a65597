// The analytics queue as the subsystems below its owner reach it: one event
// handed over, a window's focus change, a background send. The application
// implements it over the diagnostics' queue (app/companion_calls.h) and hands
// it to each record that reports; tests give a fake that records.
//
// Any thread, except `analytics_focus_changed`: main thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace tulv::log {

class AnalyticsEvents {
public:
    virtual ~AnalyticsEvents() = default;

    // Hands one event to the analytics queue.
    virtual void analytics_event(std::string_view name, const nlohmann::json& params) = 0;
    // A window of the program gained or lost the focus (a destroyed one:
    // lost); the engagement time and session follow.
    virtual void analytics_focus_changed(std::string_view label, bool focused) = 0;
    // Starts a background send of the queued events.
    virtual void spawn_analytics_send() = 0;
};

}  // namespace tulv::log
