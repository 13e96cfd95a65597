// Usage analytics: events of a short fixed list that the program's own code
// and the pages (`track_event`) hand to the analytics queue, which sends them
// in batches to the account service with the session and the foreground time
// they belong to.
//
// Events wait in memory until the install id is known (at most the newest
// 100), then go out 25 to a request: as soon as 25 wait, when the program
// loses the focus of its last window, when the character is hidden and at
// exit. A failed batch is dropped, never sent again. Nothing of it runs on
// the main thread but the short, locked bookkeeping of an event or a focus
// change; reading the install id and sending run on the runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record_json.h"  // holds JSON values, so the full type
#include "base/result.h"

namespace tulv::diagnostics {
struct Context;
}

namespace tulv::diagnostics::analytics {

inline constexpr std::string_view kUnknownEvent = "未知的统计事件。";
inline constexpr std::string_view kInvalidParams = "统计事件的参数无效。";
inline constexpr std::string_view kInstallIdUnsaved = "无法保存统计标识。";

// The names a page may send.
inline constexpr std::string_view kPageEventNames[] = {"sign_up", "login", "character_chosen", "message_sent"};

inline constexpr std::size_t kMaxParams = 20;
inline constexpr std::size_t kMaxParamKeyBytes = 40;
// Counted in Unicode scalar values.
inline constexpr std::size_t kMaxParamTextLength = 100;

// Events kept while the install id is unknown; the oldest go first.
inline constexpr std::size_t kWaitingEvents = 100;
inline constexpr std::size_t kBatchSize = 25;
// Away at least this long (more than 1799 s) starts a new session.
inline constexpr std::chrono::seconds kSessionGap{1800};
inline constexpr std::chrono::seconds kFlushLimit{3};
inline constexpr std::string_view kEventsPath = "/api/analytics/events";
inline constexpr std::string_view kInstallFile = "config/analytics.local.json";

// A page's event: a name of the list ("未知的统计事件。"), and parameters
// (an object) of at most 20 entries, each key 1 to 40 ASCII letters, digits
// or "_", each value a boolean, a number or a text of at most 100
// characters, and neither "session_id" nor "engagement_time_msec", which the
// queue sets itself ("统计事件的参数无效。").
Result<> check_page_event(std::string_view name, const nlohmann::json& params);

// The clocks of the engagement time (monotonic) and of the event stamps and
// sessions (wall); tests move them by hand.
class Clocks {
public:
    virtual ~Clocks() = default;
    virtual std::chrono::steady_clock::time_point monotonic() = 0;
    virtual std::chrono::system_clock::time_point wall() = 0;
};
// The system's clocks; one for the whole process.
Clocks& system_clocks();

// The events of one send and the install id they go out with.
struct Outgoing {
    std::string client_id;
    std::vector<nlohmann::json> events;
};

// The analytics state: the queue, the install id, the focus record, the
// engagement counter and the session. One lock, held only for the
// bookkeeping of one call and never while sending; a lock a failing holder
// left poisoned is used all the same (every step leaves the state whole).
// Any thread.
class Analytics {
public:
    explicit Analytics(Clocks& clocks);

    // Queues one event with its session and the foreground time since the
    // previous event; discarded once analytics is off. True when a send is
    // due (the id is known and 25 or more events wait).
    bool add_event(std::string_view name, const nlohmann::json& params);
    // One window gained or lost the focus (a destroyed window: lost). True
    // when the program lost the focus of its last window (a send is due).
    bool focus_changed(std::string_view label, bool focused);
    // The install id is known: true when 25 or more events wait. Nothing
    // changes once analytics is off.
    bool set_client_id(std::string id);
    // The install id could not be had: the waiting events are dropped and
    // later ones discarded for the rest of the process.
    void switch_off();
    bool is_off();
    // Takes every waiting event when the id is known; nothing otherwise.
    std::optional<Outgoing> take_queue();

    // For tests.
    std::size_t queued();
    std::uint64_t session_id();

private:
    struct Unknown {};
    struct Off {};
    struct State {
        std::deque<nlohmann::json> queue;
        std::optional<std::string> client_id;
        bool off = false;
        std::optional<std::chrono::steady_clock::time_point> foreground_since;
        std::set<std::string, std::less<>> focused;
        std::uint64_t engaged_ms = 0;
        std::uint64_t session_id = 0;
        std::optional<std::chrono::system_clock::time_point> background_since;
    };

    Clocks& m_clocks;
    Guarded<State> m_state;
};

// How a send reaches the service and reports a dropped batch.
class Outbox {
public:
    virtual ~Outbox() = default;
    // POSTs the body to /api/analytics/events; the failure's text.
    virtual Task<Result<>> post_analytics(nlohmann::json body) = 0;
    // `userProperties` as they are now (the locale may change).
    virtual nlohmann::json analytics_user_properties() = 0;
    // Writes a warning of the module "app".
    virtual void analytics_warning(std::string_view event, nlohmann::json data) = 0;
};

// Sends everything waiting, 25 events to a request, one request after the
// other; a failed batch is logged as `analytics_batch_dropped` and dropped.
Task<void> send_batches(Analytics& analytics, Outbox& outbox);

// `userProperties`: platform "desktop", the program's version, the system
// and its version, and the locale tag ("" for none).
nlohmann::json user_properties(std::string_view app_version, std::string_view os_version,
                               const std::optional<std::string>& locale);

// The system's version text: the VERSION_ID of an os-release text (unquoted),
// then the kernel release in parentheses; either may be missing.
std::string os_version(std::string_view os_release, std::optional<std::string_view> kernel_release);
// This computer's, read once per process (blocking: not the main thread).
const std::string& this_os_version();

// Reads the install id from `config/analytics.local.json` under the data
// folder, or makes a new random one and writes it there (0600, through a
// temporary and a rename): "无法保存统计标识。" when that write fails.
// Blocking.
Result<std::string> install_client_id(const std::filesystem::path& data_dir);

// A new random id: a UUID of version 4, lower case, hyphenated.
std::string new_install_id();

// The install id read (or made) on the pool; empty text when it cannot be
// had, for the log upload, which sends without one then.
Task<std::string> install_id_or_empty(Executor pool, std::filesystem::path data_dir);

// ---- The program's operations on its analytics (diagnostics's context) ----

// Hands one event to the analytics queue; never fails.
void analytics_event(Context& ctx, std::string_view name, const nlohmann::json& params);
// A window's focus changed; a loss of the last focus starts a send.
void analytics_focus_changed(Context& ctx, std::string_view label, bool focused);
// Starts a send of everything waiting as a task of its own.
void spawn_analytics_send(Context& ctx);
// Makes the install id known (or switches analytics off), then sends when
// 25 or more events wait. Started with each start of the companion.
Task<void> start_analytics(Context& ctx);
// The exit's send, abandoned after 3 s.
Task<void> flush_analytics(Context& ctx);

}  // namespace tulv::diagnostics::analytics
