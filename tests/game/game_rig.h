// A `Game` on fakes for the game-progress tests: the service answers from a
// scripted handler, sleeps are recorded and end at once (the clock is the
// record), events and hooks are collected. After `sleep_limit` sleeps the
// stream task parks until the rig aborts it.
#pragma once

#include <fstream>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "game/game_sync.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"
#include "support/poll.h"

namespace tulv::game::test {

inline constexpr std::string_view kCharacter = "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b";
inline constexpr std::string_view kOtherCharacter = "0190a1b2c3d47e5f9a0b1c2d3e4f5a6c";
inline constexpr std::string_view kAccount = "acc-1";
// A body piece that the rig's reader turns into 25 s of silence.
inline constexpr std::string_view kSilence = "\x01silence";

nlohmann::json snapshot(std::uint64_t assets, std::uint64_t version, nlohmann::json extra = nlohmann::json::object());

struct Emitted {
    std::string event;
    nlohmann::json payload;
};

class GameRig {
public:
    explicit GameRig(testing::FakeHttpClient::Handler handler = {});
    ~GameRig();

    Game& game() { return *m_game; }
    const std::filesystem::path& root() const { return m_root.path(); }

    // Waits (real time, bounded) until the predicate holds.
    bool wait_until(const std::function<bool()>& done);
    std::vector<std::uint64_t> sleeps() const;
    std::vector<Emitted> emitted(std::string_view event) const;
    std::vector<std::pair<std::uint64_t, bool>> reloads() const;
    std::size_t beat_wakes() const;
    std::vector<std::string> unavailable() const;
    std::vector<std::string> outreaches() const;
    std::vector<FriendFileChange> friend_files() const;
    std::vector<net::Request> requests() const { return m_http->requests(); }
    // Event names written to the log module's file.
    std::vector<nlohmann::json> logged(std::string_view module) const;

    std::size_t sleep_limit = 6;
    // Sleeps end only once their number is at most this (the test's clock).
    std::atomic<std::size_t> released{std::numeric_limits<std::size_t>::max()};
    Result<> mark_result;
    // What the service's address and token come to (set before connecting).
    net::access::AccessResult access = net::access::ServiceAccess{"http://game.test", "tok"};

    // Internal: the fake clock's sleep and the hooks' records.
    void record_sleep(std::uint64_t seconds);
    bool parked() const;
    void hook_emit(std::string_view event, const nlohmann::json& payload);
    void hook_reload(std::uint64_t revision, bool intimacy);
    void hook_wake_beat();
    void hook_outreach(const std::string& id);
    void hook_friend_file(const FriendFileChange& change);
    Result<> hook_mark_unavailable(const std::string& id);

private:
    testing::TempDir m_root;
    Runtime m_runtime{2, 2};
    std::shared_ptr<testing::FakeHttpClient> m_http;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint64_t> m_sleeps;
    std::vector<Emitted> m_emitted;
    std::vector<std::pair<std::uint64_t, bool>> m_reloads;
    std::size_t m_beat_wakes = 0;
    std::vector<std::string> m_unavailable;
    std::vector<std::string> m_outreaches;
    std::vector<FriendFileChange> m_friend_files;
    std::unique_ptr<Game> m_game;
};

// A handler that answers each path (ending "/state" or "/events") from its
// own list in order, repeating the last answer.
testing::FakeHttpClient::Handler scripted(std::vector<net::Outcome<testing::FakeReply>> state,
                                          std::vector<net::Outcome<testing::FakeReply>> events);

testing::FakeReply json_reply(std::uint16_t status, const nlohmann::json& body);
// A request that never connects.
net::Outcome<testing::FakeReply> unreachable();
testing::FakeReply stream_reply(std::vector<std::string> pieces);

}  // namespace tulv::game::test

// ---- Definitions ----

namespace tulv::game::test {
namespace rig_detail {

using namespace std::chrono_literals;

inline Task<void> rig_sleep(GameRig* rig, std::chrono::seconds duration) {
    rig->record_sleep(static_cast<std::uint64_t>(duration.count()));
    const auto number = rig->sleeps().size();
    // A test that never releases this sleep fails here rather than hanging
    // until the whole run's time limit.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number > rig->released.load()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            ADD_FAILURE() << "sleep " << number << " was never released";
            break;
        }
        co_await sleep_for(std::chrono::milliseconds(1));
    }
    if (rig->parked()) co_await sleep_for(std::chrono::hours(1));
}

inline Task<std::optional<net::Chunk>> rig_chunk(net::Response response, std::chrono::seconds) {
    auto chunk = co_await response.next_chunk();
    if (chunk && *chunk && **chunk == kSilence) co_return std::nullopt;
    co_return chunk;
}

// The rig's scripted service and recorded clock.
class RigIo final : public GameIo {
public:
    RigIo(GameRig& rig, std::shared_ptr<testing::FakeHttpClient> http) : m_rig(rig), m_http(std::move(http)) {}
    net::access::AccessResult access() const override { return m_rig.access; }
    std::shared_ptr<net::Client> client() const override { return m_http; }
    Task<net::Outcome<net::Response>> send(net::Request request) const override {
        return m_http->execute(std::move(request));
    }
    Task<std::optional<net::Chunk>> next_chunk(net::Response response, std::chrono::seconds limit) const override {
        return rig_chunk(std::move(response), limit);
    }
    Task<void> sleep(std::chrono::seconds duration) const override { return rig_sleep(&m_rig, duration); }

private:
    GameRig& m_rig;
    const std::shared_ptr<testing::FakeHttpClient> m_http;
};

// Hands every hook to the rig, which records it.
class RigHooks final : public GameHooks {
public:
    explicit RigHooks(GameRig& rig) : m_rig(rig) {}
    void emit(std::string_view event, const nlohmann::json& payload) override { m_rig.hook_emit(event, payload); }
    void reload(std::uint64_t revision, bool intimacy) override { m_rig.hook_reload(revision, intimacy); }
    void wake_beat() override { m_rig.hook_wake_beat(); }
    void outreach(const std::string& id) override { m_rig.hook_outreach(id); }
    void friend_file(const FriendFileChange& change) override { m_rig.hook_friend_file(change); }
    Result<> mark_unavailable(const std::string& id) override { return m_rig.hook_mark_unavailable(id); }
    // The player always counts as present.
    std::optional<std::string> away_reason(std::chrono::seconds) override { return std::nullopt; }

private:
    GameRig& m_rig;
};

}  // namespace rig_detail

inline nlohmann::json snapshot(std::uint64_t assets, std::uint64_t version, nlohmann::json extra) {
    nlohmann::json s{{"characterId", kCharacter},
                     {"accountId", kAccount},
                     {"serverNow", 1700000000},
                     {"assetsRevision", assets},
                     {"companion", {{"version", version}}}};
    for (auto& [key, value] : extra.items()) s["companion"][key] = value;
    return s;
}

inline GameRig::GameRig(testing::FakeHttpClient::Handler handler)
    : m_http(std::make_shared<testing::FakeHttpClient>(
          handler ? std::move(handler) : scripted({unreachable()}, {unreachable()}))) {
    m_game = std::make_unique<Game>(m_root.path(), log::Logger(m_root.path() / "work/logs", "s"), m_runtime.executor(),
                                    m_runtime.blocking_executor(), std::make_unique<rig_detail::RigIo>(*this, m_http),
                                    std::make_unique<rig_detail::RigHooks>(*this));
}

inline void GameRig::hook_emit(std::string_view event, const nlohmann::json& payload) {
    std::lock_guard lock(m_mutex);
    m_emitted.push_back({std::string(event), payload});
    m_changed.notify_all();
}

inline void GameRig::hook_reload(std::uint64_t revision, bool intimacy) {
    std::lock_guard lock(m_mutex);
    m_reloads.emplace_back(revision, intimacy);
}

inline void GameRig::hook_wake_beat() {
    std::lock_guard lock(m_mutex);
    ++m_beat_wakes;
}

inline void GameRig::hook_outreach(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_outreaches.push_back(id);
}

inline void GameRig::hook_friend_file(const FriendFileChange& change) {
    std::lock_guard lock(m_mutex);
    m_friend_files.push_back(change);
}

inline Result<> GameRig::hook_mark_unavailable(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_unavailable.push_back(id);
    m_changed.notify_all();
    return mark_result;
}

inline GameRig::~GameRig() { m_runtime.stop(); }

inline void GameRig::record_sleep(std::uint64_t seconds) {
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(seconds);
    m_changed.notify_all();
}

inline bool GameRig::parked() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps.size() >= sleep_limit;
}

inline bool GameRig::wait_until(const std::function<bool()>& done) {
    return testing::wait_until(done, std::chrono::seconds(10), [this] {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(5));
    });
}

inline std::vector<std::uint64_t> GameRig::sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

inline std::vector<Emitted> GameRig::emitted(std::string_view event) const {
    std::lock_guard lock(m_mutex);
    std::vector<Emitted> out;
    for (const auto& e : m_emitted)
        if (e.event == event) out.push_back(e);
    return out;
}

inline std::vector<std::pair<std::uint64_t, bool>> GameRig::reloads() const {
    std::lock_guard lock(m_mutex);
    return m_reloads;
}

inline std::size_t GameRig::beat_wakes() const {
    std::lock_guard lock(m_mutex);
    return m_beat_wakes;
}

inline std::vector<std::string> GameRig::unavailable() const {
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

inline std::vector<std::string> GameRig::outreaches() const {
    std::lock_guard lock(m_mutex);
    return m_outreaches;
}

inline std::vector<FriendFileChange> GameRig::friend_files() const {
    std::lock_guard lock(m_mutex);
    return m_friend_files;
}

inline std::vector<nlohmann::json> GameRig::logged(std::string_view module) const {
    std::vector<nlohmann::json> out;
    std::ifstream file(m_root.path() / "work/logs" / (std::string(module) + ".jsonl"));
    for (std::string line; std::getline(file, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

inline testing::FakeHttpClient::Handler scripted(std::vector<net::Outcome<testing::FakeReply>> state,
                                          std::vector<net::Outcome<testing::FakeReply>> events) {
    struct Lists {
        std::mutex mutex;
        std::deque<net::Outcome<testing::FakeReply>> state, events;
    };
    auto lists = std::make_shared<Lists>();
    lists->state.assign(state.begin(), state.end());
    lists->events.assign(events.begin(), events.end());
    return [lists](const net::Request& request) {
        std::lock_guard lock(lists->mutex);
        const auto path = request.url.substr(0, request.url.find('?'));
        auto& list = path.ends_with("/state") ? lists->state : lists->events;
        auto answer = list.front();
        if (list.size() > 1) list.pop_front();
        return answer;
    };
}

inline net::Outcome<testing::FakeReply> unreachable() { return std::unexpected(testing::connect_failure("x")); }

inline testing::FakeReply json_reply(std::uint16_t status, const nlohmann::json& body) {
    testing::FakeReply reply;
    reply.status = status;
    reply.chunks = {body.dump()};
    return reply;
}

inline testing::FakeReply stream_reply(std::vector<std::string> pieces) {
    testing::FakeReply reply;
    reply.chunks = std::move(pieces);
    return reply;
}

}  // namespace tulv::game::test
