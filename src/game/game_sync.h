// The game progress of the current character as the whole program shares it:
// `GameSync` holds the one subscription (its identity, resume cursor, latest
// snapshot, session number, task and connection flag) behind one lock, and
// beside it the wake-up that every accepted snapshot fires. `Game` pairs it
// with what the subscription needs of the outside: `GameIo` (the service and
// the clock, replaced by tests) and `GameHooks` (the windows, the log, the
// character's media, the conversation). Created with the application, before
// any command or task runs; lives as long as it.
//
// The lock is held only for short reads and writes, never across a wait.
// Every task carries the session it was started with and drops whatever it
// would store or announce once that number has moved on. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "log/logger.h"
#include "net/access.h"
#include "net/http_client.h"
#include "net/service_context.h"

namespace tulv::game {

using Snapshot = std::shared_ptr<const nlohmann::json>;

struct GameSyncInner {
    // The account id, one line feed, the character id; empty after a reset.
    std::string key;
    std::string account_id;
    std::string character_id;
    // Where the event stream resumes: the `synced` text of the last turn.
    std::optional<std::string> since;
    // The latest accepted snapshot of `character_id`.
    Snapshot state;
    std::uint64_t session = 0;
    std::optional<TaskHandle> task;
    bool connected = false;
};

struct GameSync {
    Guarded<GameSyncInner> inner;
    // Fired after each accepted snapshot, outside the lock.
    WakeAll changed;
};

// The service and the clock as the stream task sees them.
struct GameIo {
    // The selected route's base URL and the bearer token.
    std::function<net::access::AccessResult()> access;
    // The client both requests go out on.
    std::function<std::shared_ptr<net::Client>()> client;
    // The gateway's send pipeline.
    std::function<Task<net::Outcome<net::Response>>(net::Request)> send;
    // The next body piece, or nothing when none came within the limit.
    std::function<Task<std::optional<net::Chunk>>(net::Response, std::chrono::seconds)> next_chunk;
    std::function<Task<void>(std::chrono::seconds)> sleep;
};

struct FriendFileChange {
    std::string id;
    std::string status;
    std::string from;
    std::optional<std::string> held_device;
};

// What the subscription does to the rest of the program. An empty member
// does nothing (tests leave out what they do not watch).
struct GameHooks {
    // An event with its JSON payload to every window.
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    // Starts the reload of the character's media (not awaited).
    std::function<void(std::uint64_t assets_revision, bool intimacy_changed)> reload;
    // Asks the computer beat to report now (after every accepted snapshot).
    std::function<void()> wake_beat;
    // The outreach gate, run inside the reading loop.
    std::function<void(const std::string& outreach_id)> outreach;
    // The character is gone from the service: takes her off screen.
    std::function<Result<>(const std::string& character_id)> mark_unavailable;
    // This installation's device id.
    std::function<Result<std::string>()> device_id;
    // A friend delivery's new status, with the sender's name and the device
    // the service says holds it: landing or discarding its inbox copy starts
    // from here (not awaited).
    std::function<void(const FriendFileChange& change)> friend_file;
};

class Game {
public:
    // `away`: the desktop's word on the player's presence; none: she always
    // counts as present.
    Game(std::filesystem::path data_dir, log::Logger logger, Executor executor, Executor blocking, GameIo io,
         GameHooks hooks, std::function<std::optional<std::string>(std::chrono::seconds)> away = {});
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    GameSync& sync() { return m_sync; }
    const GameIo& io() const { return m_io; }
    // "screen_locked", "idle" or none (also when the desktop cannot tell).
    std::optional<std::string> away_reason(std::chrono::seconds idle_limit) const {
        return m_away ? m_away(idle_limit) : std::nullopt;
    }
    const GameHooks& hooks() const { return m_hooks; }
    const std::filesystem::path& data_dir() const { return m_data_dir; }
    const log::Logger& logger() const { return m_logger; }
    Executor executor() const { return m_executor; }
    Executor blocking() const { return m_blocking; }

    void emit(std::string_view event, const nlohmann::json& payload) const;

private:
    GameSync m_sync;
    const std::filesystem::path m_data_dir;
    const log::Logger m_logger;
    Executor m_executor;
    Executor m_blocking;
    const GameIo m_io;
    const GameHooks m_hooks;
    const std::function<std::optional<std::string>(std::chrono::seconds)> m_away;
};

// Whether the latest snapshot of this character asks for video replies
// (`companion.videoReply` is true). A broken lock or another character: no.
bool wants_video_replies(GameSync& sync, std::string_view character_id);

// The chat history's newest page names where the stream should resume: kept
// when the subscription follows the same character.
void keep_history_cursor(GameSync& sync, std::string_view character_id, std::string cursor);

// The real service and clock: the gateway's send pipeline on `client`, the
// access of the service context `service` answers at each call (none: no
// service), Asio timers.
GameIo service_io(std::function<net::ServiceHandle()> service, std::shared_ptr<net::Client> client);

}  // namespace tulv::game
