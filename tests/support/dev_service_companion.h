// The development service's game progress: `GET /api/companion/{id}/state`
// (the companion snapshot) and `GET /api/companion/{id}/events` (a live
// event stream), for the account of the bearer token.
//
// By default the snapshot carries poseSeconds 20 and `videoReply` as the
// options say, and every answer the conversation endpoints write into the
// chat history of the stream's account becomes a `turn` event (its `synced` is the entry's position),
// so a stream resumed with `since` starts after it. A test pushes any event
// text (every kind, comments, CRLF, invalid UTF-8), keeps a stream silent,
// closes the open streams, or queues replies of either path with
// `DevService::script`. Every `since` the events requests carried is
// recorded. `POST /dev/companion/{id}/events` (loopback, no token: the
// service only listens there) pushes its body as raw event text, so the run
// script can drive a running program. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevCompanionOptions {
    std::uint64_t pose_seconds = 20;
    bool video_reply = false;
    // The account of a bearer token; none: every token is the account "dev-account".
    std::function<std::string(std::string_view token)> account_of;
    // Runs before a stream first reads the chat history of its account
    // (the conversation's `settle`, so that a seed lands before the stream
    // starts after it); empty: nothing.
    std::function<void(const std::string& account)> before_history;
    // When the account met the character (Unix seconds, or null while it
    // has not), as the closeness says it; empty: every account met every
    // character on `kDevMetAt`.
    std::function<nlohmann::json(const std::string& account, const std::string& character)> met_at;
};

class DevCompanion {
public:
    // Raw event-stream text for the character's open streams (or the next
    // one to open when none is open).
    void push(std::string_view character, std::string raw);
    // One event: "event: <name>" and "data: <data>" lines and the empty line.
    void push_event(std::string_view character, std::string_view name, const nlohmann::json& data);
    // One event for the account's open streams, whichever character each
    // follows (or the account's next one to open when none is open).
    void push_event_to_account(std::string_view account, std::string_view name, const nlohmann::json& data);
    // Ends every open stream; the client sees the stream close.
    void close_streams();
    // The snapshot's companion members, merged over the defaults from now on.
    void set_companion(const nlohmann::json& members);
    // The `since` of every events request, oldest first (none: no cursor).
    std::vector<std::optional<std::string>> since_values() const;
    // When event text last went to an open stream's socket (streams are
    // polled every 20 ms, so a push waits up to that long before it).
    std::chrono::system_clock::time_point written_at() const;
    // Streams open now.
    std::size_t open_streams() const;

    struct State;
    explicit DevCompanion(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevCompanion add_companion_endpoints(DevService& service, DevCompanionOptions options = {});

}  // namespace tulv::testing
