// The application's calls as the service calls' tests give them: no window
// to tell, the sign-in it is made with (none by default), signed in, no
// session check started, the steady clock. A test overrides what it watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "net/service_context.h"

namespace tulv::testing {

class FakeServiceHost : public net::ServiceHost {
public:
    FakeServiceHost() = default;
    explicit FakeServiceHost(net::SavedSignIn sign_in) : m_sign_in(std::move(sign_in)) {}

    void emit_all(std::string_view, const nlohmann::json&) override {}
    Result<std::optional<net::SavedSignIn>> load_sign_in() override { return m_sign_in; }
    bool is_signed_in() override { return true; }
    void start_session_check(std::uint16_t, std::string) override {}
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

private:
    std::optional<net::SavedSignIn> m_sign_in;
};

}  // namespace tulv::testing
