// The player's links to accounts at outside services (a Gmail mailbox, a
// Google Calendar), each service a "toolkit". The account service holds the
// connections and runs the outside authorisation in the player's browser;
// here the program lists them, opens the service's link page, remembers the
// one link in progress and settles it, either when the player comes back to
// the window long after, or when the program's own `connect` link returns
// from the browser and the completion below confirms it.
//
// Windows learn every change through `connected-accounts` and how a link
// ended through `connected-account-outcome`. Commands and the completion run
// as tasks on the shared runtime and may overlap; the pending link is read
// and replaced under its lock, never held across a request or an emission.
#pragma once

#include <atomic>
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::account {

struct Context;

namespace connected_accounts {

inline constexpr std::string_view kGmail = "gmail";
inline constexpr std::string_view kCalendar = "googlecalendar";

inline constexpr std::string_view kWindowRefused = "这个窗口不能连账号。";
inline constexpr std::string_view kUnknownToolkit = "不认识的账号。";
inline constexpr std::string_view kListProtocolError = "连接列表协议错误。";
inline constexpr std::string_view kLinkPageProtocolError = "连接页协议错误。";

// A link left pending this long is settled by the next return to a window;
// before that it belongs to the completion the returning link starts.
inline constexpr std::chrono::seconds kPendingLinkAge{600};
// The completion looks this many times, this far apart, for the new
// connection before it settles the link.
inline constexpr int kCompletionWaits = 12;
inline constexpr std::chrono::milliseconds kCompletionWait{1500};

// One element of the service's list as this program reads it: each text as
// the service sent it, or none when absent or not a text (an element that is
// no object has none of them, and so is never active).
struct Connection {
    std::optional<std::string> id;
    std::optional<std::string> toolkit;
    std::optional<std::string> status;
    std::optional<std::string> email;
};
using Connections = std::vector<Connection>;

// The one link in progress and whether a completion is confirming it.
// Neither survives the process.
class Linking {
public:
    // The clock times a pending link's age and the completion's waits; it
    // outlives the record (the program's is the steady one).
    explicit Linking(WaitClock& clock);

    std::optional<std::string> pending_toolkit() const;
    // Whole seconds since the pending link's page was about to open; none
    // without a pending link.
    std::optional<std::chrono::seconds> pending_age() const;
    // A name replaces the pending link (its age starts now); none clears it.
    void set_pending(std::optional<std::string> toolkit);

    bool confirming() const { return m_confirming.load(); }
    void set_confirming(bool on) { m_confirming.exchange(on); }

    WaitClock& clock() const { return m_clock; }

private:
    struct Pending {
        std::string toolkit;
        std::chrono::steady_clock::time_point opened_at;
    };
    WaitClock& m_clock;
    mutable Guarded<std::optional<Pending>> m_pending;
    std::atomic<bool> m_confirming{false};
};

// ---- Pure parts ----

// The name, compared byte for byte; "不认识的账号。" otherwise.
Result<std::string> parse_toolkit(std::string_view text);

// The link page must be an https page; plain http only to this computer (a
// development service), since an authorisation page over plain HTTP from
// elsewhere can be altered on the way. "连接页协议错误。" otherwise.
Result<std::string> check_link_page(const nlohmann::json& reply);

// The elements of a list reply's "connections" array; "连接列表协议错误。"
// for any other shape.
Result<Connections> connections_of(const nlohmann::json& reply);

// Both toolkits as the windows see them, Gmail first (written in this order
// for the windows): each "linking" while its link is pending, else "on" with
// the first active connection's address, else "off".
std::string accounts_from_connections(const Linking& linking, const Connections& connections);

// The ids of the active connections in list order (non-text ids skipped).
std::vector<std::string> active_connection_ids(const Connections& connections);

// ---- Service and windows ----

Task<Result<Connections>> list_connections(Context& ctx);

// Reads the list and ends the pending link by it: "connected" when the
// toolkit has an active connection, else "failed". Without a pending link it
// only refreshes the windows.
Task<Result<>> settle_pending_link(Context& ctx);

// Hands the browser's session reference to the service, waits for the new
// connection to show (at most 12 looks, 1.5 s apart) and settles the link.
// Every failure is logged; nothing reports to a caller.
Task<void> complete_connection(Context& ctx, std::string session_uri);

// Starts the completion on the shared runtime and returns at once.
void spawn_connect_completion(Context& ctx, std::string session_uri);

// ---- Commands ----
// The game and onboarding windows alone may call them (the table's rule,
// refused with `kWindowRefused`).

Task<Result<nlohmann::json>> connected_accounts(commands::Call call);
Task<Result<>> connect_account(commands::Call call, std::string toolkit);
Task<Result<>> cancel_account(commands::Call call);
Task<Result<>> accounts_returned(commands::Call call);
Task<Result<>> disconnect_account(commands::Call call, std::string toolkit);

}  // namespace connected_accounts
}  // namespace tulv::account
