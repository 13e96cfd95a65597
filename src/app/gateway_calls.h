// What the service calls ask of the application (net/service_context.h): an
// event to every window, the saved sign-in as held in memory, the sign-in
// state and its session check, and the steady clock.
//
// Made when the setup is done, with the service context that holds it; each
// call reaches its owner's record at the call. Any thread; nothing blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/service_context.h"

namespace tulv::account {
class SavedSignIn;
}

namespace tulv::app {

class App;

class GatewayCalls final : public net::ServiceHost {
public:
    GatewayCalls(App& app, account::SavedSignIn& saved) : m_app(app), m_saved(saved) {}

    void emit_all(std::string_view event, const nlohmann::json& payload) override;
    Result<std::optional<net::SavedSignIn>> load_sign_in() override;
    bool is_signed_in() override;
    void start_session_check(std::uint16_t status, std::string code) override;
    std::chrono::steady_clock::time_point now() override;

private:
    App& m_app;
    account::SavedSignIn& m_saved;
};

}  // namespace tulv::app
