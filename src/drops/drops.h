// The LAN drop feature's shared state: the `serving` cell with the drop
// server's port and fingerprint, and under one plain mutex the LAN record
// (pass phrase and devices of the current sign-in), the 64 paths received
// last and the server's open receive sessions (at most 16). Every holder
// keeps the mutex only for short copies and replacements, never across a
// wait. Created once with the application; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record.h"
#include "base/result.h"
#include "base/wake.h"
#include "drops/drops_api.h"

namespace tulv::drops {

inline constexpr std::string_view kNoLanSecret = "网关没有给局域网口令。";
inline constexpr std::string_view kBadDeviceList = "设备列表格式不对。";
inline constexpr std::size_t kMaxSessions = 16;
inline constexpr std::size_t kMaxReceived = 64;
inline constexpr std::size_t kMaxRetries = 16;
inline constexpr std::size_t kMaxHandedOver = 4'096;
inline constexpr std::string_view kNotHandedOver = "这个文件不是拖进来或选中的。";
inline constexpr std::string_view kNotReceived = "这个文件不是刚收到的。";

struct LanServerInfo {
    std::string fingerprint;
    std::uint16_t port = 0;
};

// Holds the sign-in token and the pass phrase: never written, logged or
// shown to a window.
struct LanRecord {
    std::string token;
    std::string secret;
    std::vector<Peer> peers;
    Clock::time_point fetched_at;
};

// One send to another device: the paths as the window gave them.
struct SendJob {
    std::string id;
    std::vector<std::string> files;
    std::string target;
};

enum class FileState { waiting, uploading, landed, failed };

struct IncomingFile {
    std::string id;
    std::string token;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    FileState state = FileState::waiting;
};

// The friend-delivery part of a receive session. The token is a bearer:
// never logged, stored or shown.
struct DeliveryStaging {
    std::string delivery;
    std::string delivery_token;
    // `work/inbox/<delivery>`: the committed copy.
    std::filesystem::path inbox_folder;
    // `work/inbox/<delivery>.staging-<session>`: the files while they arrive.
    std::filesystem::path staging_folder;
};

struct IncomingSession {
    std::string from;
    std::string platform;
    std::vector<IncomingFile> files;
    std::vector<ReceivedFile> landed_files;
    Clock::time_point active_at;
    Clock::time_point reported_at;
    std::shared_ptr<Cancellation> cancel = std::make_shared<Cancellation>();
    std::optional<DeliveryStaging> delivery;
};

class Drops {
public:
    struct Fields {
        std::optional<LanRecord> lan;
        std::deque<std::filesystem::path> received;
        std::unordered_map<std::string, IncomingSession> sessions;
        // The running sends by id, each with its cancel flag.
        std::unordered_map<std::string, std::shared_ptr<Cancellation>> transfers;
        // Failed sends kept for a retry, oldest first.
        std::deque<SendJob> retries;
        // Paths the player handed over natively (a drop on one of our
        // windows, a file dialog's answer), newest last: a page may send
        // only these, so a page cannot name files of its own choosing.
        std::deque<std::string> handed_over;
    };

    // A failed holder leaves nothing half done, so the fields are used as
    // they stand.
    Guarded<Fields>::Lock lock() { return m_fields.lock_ignoring_poison(); }

    std::optional<LanServerInfo> serving() const;
    // Written once by the server start; wakes the watchers.
    void publish(LanServerInfo info);
    // The value, waiting at most `limit` for it to appear.
    Task<std::optional<LanServerInfo>> wait_serving(Clock::duration limit);

    // Appends a landed path, dropping the oldest beyond 64.
    void remember_received(const std::filesystem::path& path);
    // `path` as the caller wrote it when it names one of the received files,
    // else "这个文件不是刚收到的。". Paths are compared part by part:
    // repeated "/", "." parts and a trailing "/" do not count; letter case
    // does.
    Result<std::string> require_received_file(std::string_view path);

    // Registers paths the player handed over, dropping the oldest beyond 4,096.
    void hand_over(const std::vector<std::string>& paths);
    // Each path was handed over; else "这个文件不是拖进来或选中的。".
    Result<> check_handed_over(const std::vector<std::string>& paths);
    bool was_handed_over(std::string_view path);

private:
    Guarded<Fields> m_fields;
    mutable Guarded<std::optional<LanServerInfo>> m_serving;
    WakeAll m_serving_wake;
};

// A copy of the record when it belongs to `token`.
std::optional<LanRecord> cached_lan_record(Drops& drops, std::string_view token);
void store_lan_record(Drops& drops, LanRecord record);

// The record of a `/api/devices` answer.
Result<LanRecord> parse_lan_devices(std::string token, const nlohmann::json& answer, Clock::time_point now);

// The answer of `devices` for the windows: without `secret`, with `self`.
nlohmann::json devices_for_windows(nlohmann::json answer, std::string_view self);

}  // namespace tulv::drops
