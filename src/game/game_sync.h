// The game progress of the current character as the whole program shares it:
// `GameSync` holds the one subscription (its identity, resume cursor, latest
// snapshot, session number, task and connection flag) behind one lock, and
// beside it the wake-up that every accepted snapshot fires. `Game` pairs it
// with what the subscription needs of the outside: `GameIo` (the service and
// the clock, replaced by tests) and `GameHooks` (the windows, the log, the
// character's media, the conversation, the desktop), both owned by it.
// Created with the application, before any command or task runs; lives as
// long as it.
//
// The lock is held only for short reads and writes, never across a wait.
// Every task carries the session it was started with and drops whatever it
// would store or announce once that number has moved on. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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
#include "net/service_slot.h"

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
class GameIo {
public:
    virtual ~GameIo() = default;
    // The selected route's base URL and the bearer token.
    virtual net::access::AccessResult access() const = 0;
    // The client both requests go out on.
    virtual std::shared_ptr<net::Client> client() const = 0;
    // The gateway's send pipeline.
    virtual Task<net::Outcome<net::Response>> send(net::Request request) const = 0;
    // The next body piece, or nothing when none came within the limit.
    virtual Task<std::optional<net::Chunk>> next_chunk(net::Response response, std::chrono::seconds limit) const = 0;
    virtual Task<void> sleep(std::chrono::seconds duration) const = 0;
};

struct FriendFileChange {
    std::string id;
    std::string status;
    std::string from;
    std::optional<std::string> held_device;
};

// What the subscription does to the rest of the program.
class GameHooks {
public:
    virtual ~GameHooks() = default;
    // An event with its JSON payload to every window.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Starts the reload of the character's media (not awaited).
    virtual void reload(std::uint64_t assets_revision, bool intimacy_changed) = 0;
    // Asks the computer beat to report now (after every accepted snapshot).
    virtual void wake_beat() = 0;
    // The outreach gate, run inside the reading loop.
    virtual void outreach(const std::string& outreach_id) = 0;
    // The character is gone from the service: takes her off screen.
    virtual Result<> mark_unavailable(const std::string& character_id) = 0;
    // A friend delivery's new status, with the sender's name and the device
    // the service says holds it: landing or discarding its inbox copy starts
    // from here (not awaited).
    virtual void friend_file(const FriendFileChange& change) = 0;
    // The desktop's word on the player's presence: "screen_locked", "idle"
    // or none (also when the desktop cannot tell).
    virtual std::optional<std::string> away_reason(std::chrono::seconds idle_limit) = 0;
};

class Game {
public:
    Game(std::filesystem::path data_dir, log::Logger logger, Executor executor, Executor blocking,
         std::unique_ptr<const GameIo> io, std::unique_ptr<GameHooks> hooks);
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    GameSync& sync() { return m_sync; }
    const GameIo& io() const { return *m_io; }
    GameHooks& hooks() const { return *m_hooks; }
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
    const std::unique_ptr<const GameIo> m_io;
    const std::unique_ptr<GameHooks> m_hooks;
};

// Whether the latest snapshot of this character asks for video replies
// (`companion.videoReply` is true). A broken lock or another character: no.
bool wants_video_replies(GameSync& sync, std::string_view character_id);

// The chat history's newest page names where the stream should resume: kept
// when the subscription follows the same character.
void keep_history_cursor(GameSync& sync, std::string_view character_id, std::string cursor);

// The real service and clock: the gateway's send pipeline on `client`, the
// access of the service the slot holds at each call (none: no service), Asio
// timers. The slot outlives the result.
std::unique_ptr<const GameIo> service_io(const net::ServiceSlot& service, std::shared_ptr<net::Client> client);

}  // namespace tulv::game
