// The development service's conversation endpoints: the turn
// (`POST /api/characters/{id}/turns`, answered as an event stream), the said
// receipt (`POST .../turns/{turn}/presented`) and the chat history
// (`GET /api/characters/{id}/history[?before=N]`).
//
// A test queues the stream of the next turn with `DevTurnStream` (task,
// reply, speech, media, done and error events, raw bytes, and the broken,
// non-UTF-8 and unterminated forms). Without a queued stream the service
// answers with a plain line, so a person trying the program gets an answer.
// The history is each account's own, as the rest of the service's store is
// (the account of the request's bearer token; the account "" where the
// service has no account endpoints). It is kept in the store under
// "chat-history" (so it survives a restart with a data folder) as
// {account id: {character id: [turn, ...]}}: one record per turn (id, the
// player's line, the answer, and a film, media or pending mark), answered
// newest first, 10 to a page, each with a position "at" that `before`
// continues from. A test seeds it with `seed_history`, the run script for
// its ready player with `seed_for_owner`. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/async.h"
#include "dev_service.h"
#include "net/routes.h"
#include "net/service_context.h"
#include "log/logger.h"

namespace tulv::testing {

inline constexpr std::size_t kDevHistoryPage = 10;

// One turn's event stream, built event by event.
class DevTurnStream {
public:
    DevTurnStream& event(std::string_view name, std::string_view data);
    DevTurnStream& task(std::string_view id);
    // A line with calm emotion, gentle tone and no motion; `extra` members
    // ("replies", "delivery", "claim", "later") are merged in.
    DevTurnStream& reply(std::string_view text, const nlohmann::json& extra = nlohmann::json::object());
    DevTurnStream& speech(std::string_view audio_base64);
    DevTurnStream& media(std::string_view id, std::string_view kind, std::string_view status);
    DevTurnStream& done();
    DevTurnStream& error(std::string_view code);
    // Bytes as they stand (a non-UTF-8 stream, a half line).
    DevTurnStream& raw(std::string bytes);

    const std::string& bytes() const { return m_bytes; }

    // 200, text/event-stream, sent in one chunk per event.
    DevReply answer() const;
    // The whole length is announced and the connection closes after `sent`
    // bytes.
    DevReply broken(std::size_t sent) const;

private:
    std::string m_bytes;
    std::vector<std::string> m_events;
};

// The plain answer to a player's message.
std::string dev_plain_reply(std::string_view said);

// Her answer to a player's line: the line, and members merged into its
// "reply" event ("delivery" hands over what a run made).
struct DevSaidAnswer {
    std::string line;
    nlohmann::json extra = nlohmann::json::object();
};

// A stored turn: the player's line and her answer (empty: none yet).
nlohmann::json dev_turn_record(std::string_view said, std::string_view reply);

// What a seeded history holds, oldest first: `turns` plain turns ("第0句"
// and its answer, ...), then a saved moment (a film of 59.6 s), a photo in
// the making and a finished video, and a turn still waiting for its answer.
struct DevHistorySeed {
    int turns = 0;
    bool film = false;
    bool media = false;
    bool pending = false;
    // A moment, a ready photo and a ready video under the ids the film
    // endpoints serve (dev_service_films.h), so the cards open a film.
    bool film_cards = false;
};
std::vector<nlohmann::json> dev_history_turns(const DevHistorySeed& seed);

class DevConversation {
public:
    // The next turn is answered with this reply (streams queue in order).
    void queue_turn(DevReply reply);
    // Turn request bodies as posted, oldest first.
    std::vector<nlohmann::json> turns() const;
    // The texts of the player's lines among them, in order.
    std::vector<std::string> said_lines() const;
    // Idempotency keys of the turns, oldest first.
    std::vector<std::string> turn_keys() const;
    // (character id, turn id) of every said receipt, oldest first.
    std::vector<std::pair<std::string, std::string>> receipts() const;
    // The friend-file ids a said receipt answers as told: (the account of
    // the receipt, the character) -> ids (none without it).
    void tell_friend_files(std::function<nlohmann::json(const std::string& account, const std::string& character)> told);
    // Answers the turns sent with "thread" true that no queued stream
    // answers: (account, character, request body, idempotency key) -> the
    // stream.
    void answer_thread_turns(std::function<DevReply(const std::string& account, const std::string& character,
                                                    const nlohmann::json& body, const std::string& key)>
                                 answer);
    // Lines of the player that no queued stream answers pass here first:
    // (account, character, line) -> her answer in place of the usual one,
    // or none to keep that.
    void answer_said(std::function<std::optional<DevSaidAnswer>(const std::string& account, const std::string& character,
                                                                const std::string& said)>
                         answer);
    // Adds the seeded turns after what the account's history with the
    // character holds.
    void seed_history(const std::string& account, const std::string& character, const DevHistorySeed& seed);
    // The seed of one account only, whose id `owner` names (empty text while
    // it has none yet: a player who never signed in). At that account's
    // first request of this service's lifetime the seed goes into its
    // history with the character, only while that holds nothing (a service
    // that starts again on a kept data folder must not add it twice), and
    // the lists of a folder from before histories were kept per account
    // (one per character, whoever spoke) become that account's.
    void seed_for_owner(std::function<std::string()> owner, std::string character, DevHistorySeed seed);
    // Settles the seed for `account` when it is the owner's and not yet
    // settled; the endpoints that read the history call it first.
    void settle(const std::string& account);

    struct State;
    explicit DevConversation(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevConversation add_conversation_endpoints(DevService& service);

// The stored turns of the account's history with the character, oldest
// first; empty when it holds none.
nlohmann::json dev_chat_history(DevStore& store, const std::string& account, const std::string& character);

// The service context of an application signed in to the service at `url`
// with a session the development service accepts, as the start-up would
// wire it (no route probe, no session check), over the route table of the
// program's data folder; `token`: a session the account endpoints issued,
// where a test needs the account behind it.
net::ServiceHandle dev_session_service(std::filesystem::path data_dir, std::shared_ptr<net::routes::RouteTable> routes,
                                       log::Logger logger, Executor executor, std::shared_ptr<net::Client> client,
                                       std::string url, std::string token = "dev-session-token");

}  // namespace tulv::testing
