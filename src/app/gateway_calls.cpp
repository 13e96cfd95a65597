#include "app/gateway_calls.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "account/saved_sign_in.h"
#include "account/session_check.h"
#include "app/app.h"
#include "app/contexts.h"
#include "shell/shell.h"

namespace tulv::app {

void GatewayCalls::emit_all(std::string_view event, const nlohmann::json& payload) {
    m_app.shell().emit(std::string(event), payload.dump());
}

// The copy in memory: a service call never reads the file or the store.
Result<std::optional<net::SavedSignIn>> GatewayCalls::load_sign_in() {
    auto current = m_saved.current();
    if (!current) return std::optional<net::SavedSignIn>();
    return std::optional<net::SavedSignIn>(net::SavedSignIn{current->endpoint, current->token});
}

bool GatewayCalls::is_signed_in() { return m_app.core().session.is_signed_in(); }

void GatewayCalls::start_session_check(std::uint16_t status, std::string code) {
    account::session_check::start_session_check(*m_app.contexts().account, status, std::move(code));
}

std::chrono::steady_clock::time_point GatewayCalls::now() { return std::chrono::steady_clock::now(); }

}  // namespace tulv::app
