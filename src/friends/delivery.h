// One friend delivery while it runs, and what its pieces share: the request
// (`FriendSendJob`), the failed deliveries kept for a retry (`FriendFiles`),
// the running record (`FriendDelivery`) with its `friend-file-progress`
// event and the cancel of a direct session that will not finish, and the
// `FriendHost` through which the flow reaches the rest of the program (the
// application fills it, tests build their own). Any thread; every lock is
// held only for short copies, never across a wait.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record_json.h"  // holds JSON values, so the full type
#include "base/result.h"
#include "drops/drops_api.h"
#include "net/http_client.h"
#include "net/service_call.h"

namespace tulv::friends {

inline constexpr std::size_t kKeptFailures = 16;

struct FriendSendJob {
    std::string id;
    std::vector<std::string> files;
    std::string handle;
    std::string said;
};

// The failed deliveries kept for a retry, oldest first, at most 16.
class FriendFiles {
public:
    // Appends, dropping the oldest beyond 16.
    void keep(FriendSendJob job);
    // Takes out the record of that id (compared byte for byte).
    std::optional<FriendSendJob> take(std::string_view id);

private:
    Guarded<std::deque<FriendSendJob>> m_jobs;
};

// A delivered send, as its announcing turn needs it.
struct Announce {
    std::string id;
    std::string delivery;
    std::string said;
};

// What a delivery reaches in the rest of the program beside the LAN side:
// the account service, storage's client, the log, the sender's name and the
// character. The program's implementation is `app_friend_host`'s
// (friend_app.cpp); tests give fakes.
class Neighbours {
public:
    virtual ~Neighbours() = default;

    // One call to the account service (route, bearer, signature).
    virtual Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                         std::optional<nlohmann::json> body) = 0;
    // The client of storage (the cloud road's uploads, accepted downloads):
    // 10 s to connect, 60 s per read, no redirect followed by itself.
    virtual Result<std::shared_ptr<net::Client>> transfer_client() = 0;
    // Keeps a secret (a delivery token) out of every log line.
    virtual void hide_secret(const std::string& secret) = 0;
    // An info line of module app.
    virtual void info(std::string_view event, const nlohmann::json& data) = 0;
    // The sender's name as the friend sees it.
    virtual std::string owner() = 0;
    // The character's announcing turn after a delivered send; the skip
    // reason when it does not speak.
    virtual std::optional<std::string> announce(const Announce& delivered) = 0;
};

struct FriendHost {
    // The LAN side: pinned clients, device id, staging root, events,
    // warnings, the blocking pool, the task spawner and `transfers`.
    std::shared_ptr<drops::DropHost> drops;
    FriendFiles* kept = nullptr;
    // Shared with the host: the tasks that hold it call through it.
    std::shared_ptr<Neighbours> neighbours;
};

class FriendDelivery {
public:
    FriendDelivery(std::shared_ptr<FriendHost> host, std::string id, std::vector<std::string> names,
                   std::string owner);

    FriendHost& host() const { return *m_host; }
    const std::string& id() const { return m_id; }

    std::optional<std::string> delivery() const;
    void set_created(std::string delivery, nlohmann::json friend_info);
    void set_via(std::string_view via);
    void set_session(drops::PeerSession session);
    std::optional<drops::PeerSession> take_session();

    // The `friend-file-progress` payload; keys in byte order.
    nlohmann::json progress(std::string_view state, std::uint64_t sent, std::uint64_t total,
                            const std::optional<std::string>& reason) const;

private:
    std::shared_ptr<FriendHost> m_host;
    std::string m_id;
    std::vector<std::string> m_names;
    std::string m_owner;
    struct Known {
        std::optional<std::string> delivery;
        std::optional<nlohmann::json> friend_info;
        std::optional<std::string> via;
        std::optional<drops::PeerSession> session;
    };
    mutable Guarded<Known> m_known;
};

// The final name of each chosen path that has one in UTF-8, in order.
std::vector<std::string> delivery_names(const std::vector<std::string>& files);

void emit_friend_progress(const FriendDelivery& delivery, std::string_view state, std::uint64_t sent,
                          std::uint64_t total, const std::optional<std::string>& reason = std::nullopt);

// Takes the direct session out and tells its device to cancel it, waiting
// at most the host's cancel limit; logs "friend_file_cancel_unsent" when
// nothing answered. Never fails.
Task<void> cancel_unsent_session(std::shared_ptr<FriendDelivery> delivery);

}  // namespace tulv::friends
