// Delivery diagnostics: how each video reply travels from the reply queue
// through generation and streaming to playback, reported to the account
// service one change at a time, only while the player's consent file
// (`work/diagnostics/consent.json`, which nothing of the program writes)
// enables it for the signed-in account and a known route. A delivery opened
// under one grant is reported only while that same grant holds.
//
// The grant's `authorization` only identifies it here: it is never sent.
// Nothing of the consent is cached; the file is read when a delivery is
// opened and again before each report goes out. Reports are numbered by one
// counter of the process and sent each by a task of its own, without retry;
// no failure reaches the player or changes a delivery.
//
// Reading the consent and the routes blocks: never on the main thread.
// Recording a change may be asked for on any thread: the consent check and
// the numbering then run on the diagnostics' serial executor, so a change
// whose grant no longer holds takes no number and the numbers follow the
// order in which the changes were recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record_json.h"  // holds JSON values, so the full type
#include "base/result.h"
#include "conversation/delivery_records.h"
#include "conversation/reply_queue.h"

namespace tulv::diagnostics {
struct Context;
}

namespace tulv::diagnostics::delivery {

inline constexpr std::string_view kConsentFile = "work/diagnostics/consent.json";
inline constexpr std::string_view kConsentUnreadable = "无法读取播放诊断授权。";
inline constexpr std::string_view kConsentCorrupt = "播放诊断授权文件损坏。";
inline constexpr std::string_view kSendFailed = "播放诊断发送失败，未自动重试。";
inline constexpr std::string_view kDeliveriesPath = "/api/diagnostics/deliveries";

// The consent file: all four keys required, further keys ignored.
struct Consent {
    bool enabled = false;
    std::string endpoint;
    std::string account_id;
    std::string authorization;
};

// The file's text as a consent, or "播放诊断授权文件损坏。" (a missing key, a
// repeated one, a value of the wrong type, text after the object).
Result<Consent> parse_consent(std::string_view text);
// The player's consent: a missing file is a disabled one; an unreadable file
// "无法读取播放诊断授权。".
Result<Consent> read_delivery_consent(const std::filesystem::path& data_dir);

// The saved sign-in as the check reads it.
struct SignedIn {
    std::string account_id;
    std::string token;
};

// What the consent check asks of the routes and the sign-in; each may block.
class ConsentFacts {
public:
    virtual ~ConsentFacts() = default;
    // The selected route's base URL; nothing without one.
    virtual Result<std::optional<std::string>> consent_base_url() = 0;
    // The saved sign-in; nothing when nobody is signed in.
    virtual Result<std::optional<SignedIn>> consent_sign_in() = 0;
    virtual Result<bool> consent_route_known(std::string_view url) = 0;
};

// Where the consent file is and what the check reads beside it.
struct Sources {
    std::filesystem::path data_dir;
    ConsentFacts& facts;
};

struct ConsentCredentials {
    std::string base_url;
    std::string token;
};

// The consent check: credentials when the consent is enabled, a route is
// selected, somebody is signed in with a valid token, the consent's endpoint
// is a known route and its account is the signed-in one; nothing when one
// of these does not hold; the first error met.
Result<std::optional<ConsentCredentials>> consent_credentials(const Consent& consent, const Sources& sources);

// True only when the consent file reads, carries this authorization and
// passes the check; every error counts as false.
bool delivery_consent_matches(std::string_view authorization, const Sources& sources);

// The part of a delivery's context only this code looks into, shared by
// every copy of the context: the grant it was opened under and its last
// stage and whether a final state closed it.
struct ReportState {
    std::string stage = "queue";
    bool closed = false;
};
struct Grant : conversation::reply_queue::DiagnosticsGrant {
    Grant(std::string authorization, std::shared_ptr<Guarded<ReportState>> report)
        : authorization(std::move(authorization)), report(std::move(report)) {}
    std::string authorization;
    std::shared_ptr<Guarded<ReportState>> report;
};

// The context of a new video reply: none without a consent that passes the
// check (no log), the consent's error text when it cannot be read or checked.
// The conversation adds the reply's trigger.
Result<std::optional<conversation::reply_queue::ReplyDiagnostics>> open_delivery_context(const Sources& sources,
                                                                            std::string session_id,
                                                                            std::string exchange_id,
                                                                            std::string delivery_id);

// One report ready to go.
struct Report {
    std::string authorization;
    std::string delivery_id;
    std::uint64_t sequence = 0;
    nlohmann::json body;
};

// Records one change of a delivery: the stage kept (a passed stage replaces
// it), closed by a final state, and the next number of `counter`. Nothing
// for a context without a grant or a delivery id, and after the delivery
// closed. The stage and reason come as the conversation gives them
// (conversation/delivery.h's rules).
std::optional<Report> record_change(const conversation::reply_queue::ReplyDiagnostics& context, std::atomic<std::uint64_t>& counter,
                                    std::string_view character_id, conversation::DeliveryState state,
                                    std::optional<std::string_view> stage, std::optional<std::string_view> reason);

// `record_change` for a context whose grant still holds (the consent read
// and checked first), so that a change not reported takes no number.
std::optional<Report> record_consented_change(const Sources& sources,
                                              const conversation::reply_queue::ReplyDiagnostics& context,
                                              std::atomic<std::uint64_t>& counter, std::string_view character_id,
                                              conversation::DeliveryState state, std::optional<std::string_view> stage,
                                              std::optional<std::string_view> reason);

// How a report goes out and how its failure is logged.
class ReportOut {
public:
    virtual ~ReportOut() = default;
    // POSTs the body as JSON with the bearer token; the reply's status, or
    // a failure when no reply came.
    virtual Task<Result<std::uint16_t>> post_delivery_report(std::string url, std::string token,
                                                             nlohmann::json body) = 0;
    // `delivery_report_failed` with the delivery id as its request id.
    virtual void delivery_report_failed(std::string_view delivery_id, nlohmann::json data) = 0;
};

struct Sender {
    Sources sources;
    ReportOut& out;
};

// Sends one report when its grant still holds: the consent read again, the
// same authorization, the check passed. A consent that can no longer be read
// or checked is a failure; a failure is logged once with the report's number
// and the report dropped.
Task<void> send_delivery_report(Sender sender, Report report);

// ---- The conversation's calls (diagnostics's context) ----

// The context of a new video reply under the process's session id.
Result<std::optional<conversation::reply_queue::ReplyDiagnostics>> open_delivery_context(Context& ctx, std::string exchange_id,
                                                                            std::string delivery_id);
// Records one change and starts its report's task; nobody waits for either.
void record_delivery_diagnostic(Context& ctx, const conversation::reply_queue::ReplyDiagnostics& context,
                                std::string_view character_id, conversation::DeliveryState state,
                                std::optional<std::string_view> stage, std::optional<std::string_view> reason);
// Whether the delivery's grant still holds (its video request then carries
// the context).
bool delivery_consent_matches(Context& ctx, const conversation::reply_queue::ReplyDiagnostics& context);

}  // namespace tulv::diagnostics::delivery
