#include "account/session.h"

#include <nlohmann/json.hpp>

namespace tulv::account {

using nlohmann::json;

json write_restore_state(std::optional<RestoreState> state) {
    if (!state) return nullptr;
    switch (*state) {
        case RestoreState::connecting: return "connecting";
        case RestoreState::offline: return "offline";
        case RestoreState::update_required: return "update_required";
        case RestoreState::failed: return "failed";
    }
    return nullptr;  // a byte outside the four values counts as none
}

SignInPermit::~SignInPermit() {
    if (m_gate) m_gate->store(false);
}

Result<> Session::set_identity(std::optional<SessionIdentity> identity) {
    auto slot = m_identity.lock();
    if (!slot) return fail(std::string(kIdentityStateBroken));
    **slot = std::move(identity);
    return {};
}

Result<SessionIdentity> Session::verified_account_identity() {
    if (!is_signed_in()) return fail(std::string(kNotSignedIn));
    auto slot = m_identity.lock();
    if (!slot) return fail(std::string(kIdentityStateBroken));
    if (!**slot) return fail(std::string(kNoVerifiedIdentity));
    return ***slot;
}

std::optional<RestoreState> Session::restore_state() {
    auto slot = m_restore_state.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

bool Session::set_restore_state(std::optional<RestoreState> state) {
    auto slot = m_restore_state.lock();
    if (!slot || **slot == state) return false;
    **slot = state;
    return true;
}

void Session::keep_lost_rejection(std::string message) {
    if (auto slot = m_lost_rejection.lock()) **slot = std::move(message);
}

std::optional<std::string> Session::lost_rejection() {
    auto slot = m_lost_rejection.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

std::optional<SignInPermit> Session::try_begin_sign_in() {
    if (m_sign_in_taken.exchange(true)) return std::nullopt;
    return SignInPermit(&m_sign_in_taken);
}

}  // namespace tulv::account
