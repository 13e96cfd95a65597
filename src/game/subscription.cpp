#include "game/subscription.h"

#include <algorithm>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/record_json.h"
#include "game/snapshot.h"
#include "game/stream_reader.h"
#include "log/logger.h"
#include "net/gateway.h"

namespace tulv::game {
namespace {

using nlohmann::json;

// How an attempt ended: the service no longer knows the character (the task
// ends for good), or any other way (its text is shown, and it is tried again).
enum class EndKind { retry, unknown_character };
using AttemptEnd = Failure<EndKind>;

AttemptEnd again(std::string text) { return {EndKind::retry, std::move(text)}; }
AttemptEnd again(std::string_view text) { return again(std::string(text)); }
AttemptEnd gone() { return {EndKind::unknown_character, std::string(kUnknownCharacter)}; }

// The events' data as far as this program reads it; the service may add
// members. A repeated member keeps its last value (the lenient parse).
struct TurnHead {
    std::string id;
    std::string synced;
};
BOOST_DESCRIBE_STRUCT(TurnHead, (), (id, synced))

// A sender's name of another form is none.
struct FriendFileEvent {
    std::string id;
    std::string status;
    std::optional<std::string> from;
    std::optional<std::string> senderName;
    std::optional<std::string> heldDevice;
};
BOOST_DESCRIBE_STRUCT(FriendFileEvent, (), (id, status, from, senderName, heldDevice))
constexpr record::Rules json_rules(const FriendFileEvent*) {
    return {.fields = {{{.member = "from", .lenient = true},
                        {.member = "senderName", .lenient = true},
                        {.member = "heldDevice", .lenient = true}}}};
}

struct OutreachEvent {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(OutreachEvent, (), (id))

// What one record asks of the attempt: nothing (go on) or its end.
using RecordEnd = std::optional<AttemptEnd>;

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// 1 to 64 ASCII letters, digits, "-" and "_": a delivery id may travel on.
bool is_delivery_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

void log_warn(const Game& game, log::LogModule module, std::string_view event, json data) {
    log::log_event(game.logger(), module, log::LogLevel::warn, event, std::nullopt, std::move(data));
}

// Runs `change` on the subscription when `session` is still current, and
// gives the character id it belongs to; nothing for a stale session.
template <class Change>
std::optional<std::string> with_current(Game& game, std::uint64_t session, Change change) {
    auto inner = game.sync().inner.lock();
    if (!inner || (*inner)->session != session) return std::nullopt;
    change(**inner);
    return (*inner)->character_id;
}

// The event's data as JSON, a repeated key keeping its later value; the
// parser's reason when it is not JSON (or nests too deep).
Result<json> read_data(std::string_view data) {
    return record::read_json<json>(data, record::RepeatedKeys::later_wins);
}

void take_turn(Game& game, std::uint64_t session, const std::string& data) {
    auto read = read_data(data);
    if (!read) return log_warn(game, log::LogModule::conversation, "chat_turn_skipped", {{"reason", "not_json"}});
    json turn = std::move(*read);
    const auto head = record::read_value<TurnHead>(turn);
    if (!head)
        return log_warn(game, log::LogModule::conversation, "chat_turn_skipped", {{"reason", "id_or_synced_missing"}});
    const auto character = with_current(game, session, [&](GameSyncInner& s) { s.since = head->synced; });
    if (character) game.emit("chat-turn", json{{"character", *character}, {"turn", std::move(turn)}});
}

void take_resync(Game& game, std::uint64_t session) {
    const auto character = with_current(game, session, [](GameSyncInner& s) { s.since.reset(); });
    if (character) game.emit("chat-resync", json{{"character", *character}});
}

// A friend-file notice goes to the windows, then to the friend files, which
// land or discard what this computer holds of the delivery.
void take_friend_file(Game& game, const std::string& data) {
    const auto invalid = [&game] { log_warn(game, log::LogModule::app, "friend_file_event_invalid", json::object()); };
    auto notice = record::read_json<FriendFileEvent>(data, record::RepeatedKeys::later_wins);
    if (!notice || !is_delivery_id(notice->id)) return invalid();
    game.emit("friend-file-changed", json{{"id", notice->id}, {"status", notice->status}});
    FriendFileChange change{std::move(notice->id), std::move(notice->status), {}, std::move(notice->heldDevice)};
    change.from = std::move(notice->from).value_or(std::move(notice->senderName).value_or(""));
    game.hooks().friend_file(change);
}

Task<RecordEnd> dispatch(Game& game, std::uint64_t session, GameStreamEvent record) {
    if (record.name == "state") {
        auto snapshot = read_data(record.data);
        if (!snapshot) co_return again(kStateProtocol);
        auto applied = co_await apply_game_snapshot(game, session, std::move(*snapshot));
        if (!applied) co_return again(std::move(applied).error());
    } else if (record.name == "unavailable") {
        co_return gone();
    } else if (record.name == "turn") {
        take_turn(game, session, record.data);
    } else if (record.name == "resync") {
        take_resync(game, session);
    } else if (record.name == "friend_file") {
        take_friend_file(game, record.data);
    } else if (record.name == "outreach") {
        const auto outreach = read_data(record.data);
        if (!outreach) log_warn(game, log::LogModule::app, "outreach_event_invalid", {{"reason", outreach.error()}});
        const auto read = outreach ? record::read_value<OutreachEvent>(*outreach) : std::unexpected(outreach.error());
        if (!read) co_return again(kOutreachProtocol);
        game.hooks().outreach(read->id);
    }
    co_return std::nullopt;
}

// Reads the open event stream until it ends; gives the end message.
Task<AttemptEnd> read_events(Game& game, std::uint64_t session, net::Response events) {
    GameStreamReader reader;
    for (;;) {
        auto chunk = co_await game.io().next_chunk(events, kSilenceLimit);
        if (!chunk) co_return again(kSilent);
        if (!*chunk) co_return again(kBroken);
        if (!**chunk) co_return again(kClosed);
        // Records completed before a bad line are handled before it ends the attempt.
        std::vector<GameStreamEvent> records;
        auto fed = reader.feed(***chunk, records);
        for (auto& record : records) {
            auto end = co_await dispatch(game, session, std::move(record));
            if (end) co_return std::move(*end);
        }
        if (!fed) co_return again(std::move(fed).error());
    }
}

net::Request companion_get(const Game& game, std::string url, const std::string& token) {
    auto request = net::gateway::service_get(game.io().client(), std::move(url));
    net::gateway::set_bearer(request, token);
    return request;
}

bool names_unknown_character(const json& body) {
    const auto error = record::read_value<net::gateway::ServiceError>(body);
    return error && error->error == kUnknownCharacter;
}

// The snapshot request; nothing when it was applied, else its message.
Task<RecordEnd> fetch_state(Game& game, std::uint64_t session, const std::string& companion_url,
                            const std::string& token) {
    auto request = companion_get(game, companion_url + "/state", token);
    request.timeout = std::chrono::seconds(15);
    auto reply = co_await game.io().send(std::move(request));
    if (!reply) co_return again(kStateDropped);
    auto body = co_await read_game_service_response(*reply);
    if (!is_success(reply->status())) {
        if (body && names_unknown_character(*body)) co_return gone();
        co_return again("游戏服务返回 HTTP " + std::to_string(reply->status()) + "，请检查账号和角色。");
    }
    if (!body) co_return again(std::move(body).error());
    auto applied = co_await apply_game_snapshot(game, session, std::move(*body));
    if (!applied) co_return again(std::move(applied).error());
    co_return std::nullopt;
}

// One connection attempt, from the token to the end of the stream.
Task<AttemptEnd> connect_attempt(Game& game, std::string character_id, std::uint64_t session) {
    auto access = game.io().access();
    if (!access) {
        const bool no_service = access.error().kind == net::access::AccessError::no_service;
        co_return again(no_service ? std::string(kNoServiceHere) : std::move(access).error().text);
    }
    // The id goes into the path as it stands, so only a service id may.
    if (!is_uuid_v7_hex(character_id)) co_return again(kBadCharacterId);
    const std::string companion_url = access->base_url + "/api/companion/" + character_id;

    auto state = co_await fetch_state(game, session, companion_url, access->token);
    if (state) co_return std::move(*state);

    std::optional<std::string> since;
    {
        auto inner = game.sync().inner.lock();
        if (!inner) co_return again(kStateLockBroken);
        since = (*inner)->since;
    }
    auto request = companion_get(game, events_url(companion_url, since), access->token);
    net::set_header(request.headers, "Accept", "text/event-stream");
    auto events = co_await game.io().send(std::move(request));
    if (!events) co_return again(kEventsUnreachable);
    if (!is_success(events->status())) co_return again(kEventsRefused);

    emit_game_connection(game, session, true, std::nullopt);
    co_return co_await read_events(game, session, std::move(*events));
}

// The character is gone: she leaves the screen and the task ends for good.
void end_for_unknown_character(Game& game, const std::string& character_id) {
    if (auto marked = game.hooks().mark_unavailable(character_id); !marked)
        log::log_event(game.logger(), log::LogModule::app, log::LogLevel::error, "character_unavailable_failed",
                       std::nullopt, json{{"characterId", character_id}, {"error", marked.error()}});
}

}  // namespace

std::string events_url(std::string_view companion_url, const std::optional<std::string>& since) {
    std::string url = std::string(companion_url) + "/events";
    if (!since) return url;
    boost::urls::url built;
    built.params().append({"since", *since});
    return url + std::string(built.encoded_query().empty() ? "" : "?") + std::string(built.encoded_query());
}

Task<Result<json>> read_game_service_response(net::Response response) {
    std::string body;
    for (;;) {
        auto chunk = co_await response.next_chunk();
        if (!chunk) co_return fail(std::string(kResponseBroken));
        if (!*chunk) break;
        if (body.size() + (*chunk)->size() > kResponseLimit) co_return fail(std::string(kResponseTooLarge));
        body += **chunk;
    }
    auto value = read_data(body);
    if (!value) co_return fail(std::string(kResponseNotJson));
    co_return std::move(*value);
}

void emit_game_connection(Game& game, std::uint64_t session, bool connected, std::optional<std::string> error) {
    if (!with_current(game, session, [connected](GameSyncInner& s) { s.connected = connected; })) return;
    game.emit("game-connection",
              json{{"session", session}, {"connected", connected}, {"error", error ? json(*error) : json(nullptr)}});
}

Task<void> run_game_progress_stream(Game* game_ptr, std::string character_id, std::uint64_t session) {
    Game& game = *game_ptr;
    std::uint64_t delay = 1;
    // The log hears of a failure when it differs from the one before: a
    // service that keeps failing the same way is one line, not one a retry.
    std::string logged_failure;
    for (;;) {
        auto ended = co_await connect_attempt(game, character_id, session);
        if (co_await task_aborted()) co_return;
        if (ended.kind == EndKind::unknown_character) {
            end_for_unknown_character(game, character_id);
            co_return;
        }
        // A stream that had been open is tried again at once, quietly: a
        // drop after hours of streaming is no news for the windows.
        bool quiet_retry = false;
        if (auto inner = game.sync().inner.lock(); inner && (*inner)->session == session && (*inner)->connected) {
            (*inner)->connected = false;
            delay = 1;
            quiet_retry = true;
            logged_failure.clear();
        }
        if (!quiet_retry) {
            std::string message = std::move(ended.text);
            if (message != logged_failure)
                log_warn(game, log::LogModule::app, "game_connection_failed", {{"error", message}});
            logged_failure = message;
            emit_game_connection(game, session, false, std::move(message));
        }
        co_await game.io().sleep(std::chrono::seconds(delay));
        delay = std::min(delay * 2, kLongestDelay);
    }
}

Result<> game_connect(Game& game, const std::string& account_id, const std::string& character_id) {
    const std::string key = account_id + "\n" + character_id;
    bool kept = false;
    bool connected = false;
    std::uint64_t session = 0;
    Snapshot state;
    {
        auto inner = game.sync().inner.lock();
        if (!inner) return fail(std::string(kConnectLockBroken));
        auto& sync = **inner;
        if (sync.key == key && sync.task) {
            kept = true;
            connected = sync.connected;
            state = sync.state;
        } else {
            if (sync.task) sync.task->abort();
            sync.session += 1;
            sync.key = key;
            sync.account_id = account_id;
            sync.character_id = character_id;
            sync.since.reset();
            sync.state.reset();
            sync.connected = false;
            // Spawned under the lock: the task's first look at the record
            // waits until its handle is stored.
            sync.task = spawn(game.executor(), run_game_progress_stream(&game, character_id, sync.session),
                              "game-progress");
        }
        session = sync.session;
        // Told under the lock: the new task reports its first failure only
        // after taking it, so the windows never see this plain state after
        // (and over) the task's newer news.
        if (kept && state) game.emit("game-state", json{{"session", session}, {"snapshot", *state}});
        game.emit("game-connection", json{{"connected", connected}, {"session", session}});
    }
    return {};
}

void reset_game_connection(Game& game) {
    std::uint64_t session = 0;
    {
        auto inner = game.sync().inner.lock();
        if (!inner) return;
        auto& sync = **inner;
        if (sync.task) sync.task->abort();
        sync.task.reset();
        sync.session += 1;
        sync.key.clear();
        sync.state.reset();
        sync.connected = false;
        session = sync.session;
    }
    game.emit("game-connection", json{{"connected", false}, {"error", kSwitching}, {"session", session}});
}

}  // namespace tulv::game
