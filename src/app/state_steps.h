// The steps of a state change that belong to the parts above the shared
// record (core/core.h): the character's idle choice and playback, the
// windows' event, the tray's refresh, on the records the application made.
// The application hands it to the record while it is made; the records are
// looked up at each step, since the first state change comes after they
// exist.
//
// Any thread, as the state changes.
#pragma once

#include <string>

#include "core/core.h"

namespace tulv::app {

class App;

class StateSteps final : public core::StateSteps {
public:
    explicit StateSteps(App& app) : m_app(app) {}

    void pick_idle(core::AppSnapshot& state) override;
    void before_publish() override;
    void emit(std::string event, std::string payload_json) override;
    void after_publish() override;

private:
    App& m_app;
};

}  // namespace tulv::app
