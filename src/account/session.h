// The sign-in state every part of the program asks ("is the companion running
// for a verified account?"): the signed-in flag, the identity of the running
// companion, the start-up restore as the login window shows it, the one
// sign-in permit and the wake-ups of the restore and browser sign-in waits.
//
// Threads: `Session` may be used from any thread, its locks held only for a
// copy or an assignment.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/guarded.h"
#include "base/result.h"
#include "base/wake.h"

namespace tulv::account {

// ---- Texts of the session identity ----

inline constexpr std::string_view kNotSignedIn = "请先登录。";
inline constexpr std::string_view kNoVerifiedIdentity = "尚未取得已验证的账号身份。";
inline constexpr std::string_view kIdentityStateBroken = "账号身份状态异常。";

// Who is signed in; copied from the credentials that started the companion.
struct SessionIdentity {
    std::string endpoint;
    std::string account_id;
    bool operator==(const SessionIdentity&) const = default;
};

// The start-up restore as the login window shows it; none (JSON null) when no
// restore is running.
enum class RestoreState : std::uint8_t { connecting, offline, update_required, failed };

// "connecting", "offline", "update_required", "failed", or null for none: the
// payload of `session-restore` and part of `login_view`'s answer.
nlohmann::json write_restore_state(std::optional<RestoreState> state);

// Holding the one sign-in permit; returning it when dropped.
class SignInPermit {
public:
    SignInPermit(SignInPermit&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    SignInPermit& operator=(SignInPermit&&) = delete;
    ~SignInPermit();

private:
    friend class Session;
    explicit SignInPermit(std::atomic<bool>* gate) : m_gate(gate) {}
    std::atomic<bool>* m_gate;
};

// The managed state `account::Session`, created empty once per process.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One atomic read: the invoke gate asks it on every command.
    bool is_signed_in() const { return m_signed_in.load(); }
    // Set by the companion start once the account is stored; cleared when that
    // start fails. Gives the previous value.
    bool set_signed_in(bool signed_in) { return m_signed_in.exchange(signed_in); }

    // Fails with "账号身份状态异常。" when the lock is poisoned.
    Result<> set_identity(std::optional<SessionIdentity> identity);
    // The identity of the running companion, or "请先登录。" (not signed in),
    // "尚未取得已验证的账号身份。" (none held), "账号身份状态异常。" (lock poisoned).
    Result<SessionIdentity> verified_account_identity();

    // A poisoned lock reads as none.
    std::optional<RestoreState> restore_state();
    // Stores the value; true when it changed, so that the caller emits
    // `session-restore` to the login window. A poisoned lock changes nothing.
    bool set_restore_state(std::optional<RestoreState> state);

    // The player gave up the restore (`cancel_restore`); reset when restoring
    // begins.
    std::atomic<bool> restore_cancelled{false};
    // Wake-ups the player caused (`retry_restore`, `cancel_restore`).
    std::atomic<std::uint64_t> restore_attempts{0};

    // At most one sign-in exchange at a time; never waits: nothing while
    // another exchange holds the permit.
    std::optional<SignInPermit> try_begin_sign_in();

    // Wakes the restore task from its retry wait (`retry_restore`,
    // `cancel_restore`; raised after `restore_attempts`).
    WakeAll restore_wake;
    // Ends a pending browser sign-in wait as cancelled.
    WakeAll browser_cancel_wake;
    // The login page has finished leaving.
    WakeAll login_left_wake;

    // A lost session whose saved sign-in could not be removed: the program
    // stays signed out (a restart would meet the same sign-in again) and
    // keeps the rejection here. A poisoned lock reads as none.
    void keep_lost_rejection(std::string message);
    std::optional<std::string> lost_rejection();

private:
    std::atomic<bool> m_signed_in{false};
    Guarded<std::optional<SessionIdentity>> m_identity;
    Guarded<std::optional<RestoreState>> m_restore_state;
    std::atomic<bool> m_sign_in_taken{false};
    Guarded<std::optional<std::string>> m_lost_rejection;
};

}  // namespace tulv::account
