// What the LAN drop feature offers the folders above it (friend deliveries
// above all); nothing above drops includes any other header of it. Its
// parts: the records shared with them, the `DropHost` through which drops
// reaches the rest of the program (its `Neighbours`), sending files straight to a device of
// the peer protocol (`protocol.h`, the protocol's pure vocabulary, comes
// with it), landing received files in Downloads, the layout of
// `work/inbox`, and `LanServerListener`, the one thing drops asks of the
// folders above it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/async.h"
#include "base/runtime.h"
#include "base/cancellation.h"
#include "base/record.h"
#include "base/result.h"
#include "base/wake.h"
#include "drops/protocol.h"
#include "net/http_client.h"
#include "net/upload_loop.h"

namespace tulv::drops {
class LandingProbe;
}

namespace tulv::drops {

inline constexpr std::string_view kNoClient = "HTTP 客户端不可用。";
inline constexpr std::string_view kNoFilesToSend = "没有要送的文件。";

using Clock = std::chrono::steady_clock;

// ---- Records

struct Peer {
    std::string id;
    std::string name;
    std::string platform;
    std::vector<std::string> addresses;
    std::uint16_t port = 0;
    std::string fingerprint;
};
BOOST_DESCRIBE_STRUCT(Peer, (), (id, name, platform, addresses, port, fingerprint))
constexpr record::Rules json_rules(const Peer*) {
    return {.absent = record::Absent::keeps_default,
            .fields = {{{.member = "id", .absent = record::Absent::required}}}};
}

struct ReceivedFile {
    std::string name;
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// One device record; "设备列表格式不对。" when it breaks the reading rules.
Result<Peer> read_peer(const nlohmann::json& value);

// ---- The host

// The feature's shared state (drops.h); reached from above only through the
// functions here.
class Drops;

enum class DownloadsAccess { granted, denied, waiting, failed };

struct DropLimits {
    Clock::duration prepare_chunk = std::chrono::seconds(10);
    Clock::duration upload_chunk = std::chrono::seconds(60);
    Clock::duration session_idle = std::chrono::seconds(60);
    Clock::duration expiry_check = std::chrono::seconds(5);
    Clock::duration progress_every = std::chrono::milliseconds(150);
    // A send whose sent counter stands still longer than this fails.
    Clock::duration upload_stall = std::chrono::seconds(90);
    // The cancel request after an accepted send ended unsuccessfully.
    Clock::duration cancel_request = std::chrono::seconds(3);
    // A wrong pass phrase asks the service again only when the record it was
    // checked against is older than this.
    Clock::duration refetch_after = std::chrono::seconds(3);
    // A friend delivery is taken only when the data folder's file system
    // keeps this much free after it.
    std::uint64_t inbox_reserve = std::uint64_t{1} << 30;
};

// At most this many uploads are read by a pool thread each at once: such a
// job holds its thread for the whole body, and the pool's few threads also
// serve the program's other file work. Further uploads at the same time go
// through the runtime, slower but leaving the pool free.
inline constexpr int kDirectUploads = 2;

// What drops reaches in the rest of the program: this device's id, the
// Downloads folder and its permission, the account service, the windows'
// events, the character's reaction to a file, the media server's admission
// of a received picture, the pinned clients and the application's warnings.
// The program's implementation is `app_drop_host`'s (lan_app.cpp); tests
// give fakes.
class Neighbours {
public:
    virtual ~Neighbours() = default;

    // Blocking (file I/O): called on the blocking pool.
    virtual Result<std::string> device_id() = 0;
    virtual Result<std::filesystem::path> downloads() = 0;
    // Not blocking.
    virtual Result<std::string> current_key() = 0;
    virtual Task<Result<nlohmann::json>> fetch_devices() = 0;
    // One account-service call of the current sign-in: its answer or its
    // failure's text.
    virtual Task<Result<nlohmann::json>> service(net::Method method, std::string path,
                                                 std::optional<nlohmann::json> body) = 0;
    virtual Task<DownloadsAccess> probe(std::filesystem::path folder) = 0;
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    virtual void react(const nlohmann::json& detail) = 0;
    virtual void admit_picture(const std::filesystem::path& path) = 0;
    // The outgoing HTTPS clients towards other devices (pinned).
    virtual Result<std::shared_ptr<net::Client>> make_client(net::ClientConfig config) = 0;
    // A warning of module app (the accept loop's).
    virtual void warn(std::string_view event, const nlohmann::json& data) = 0;
    // What a test puts in the landings' copying road; none in the program.
    virtual const LandingProbe* landing_probe() const = 0;
};

struct DropHost {
    DropHost(Drops& d, Executor pool, Spawn start, std::shared_ptr<Neighbours> around, std::filesystem::path staging,
             std::filesystem::path inbox)
        : drops(d),
          blocking(std::move(pool)),
          staging_root(std::move(staging)),
          inbox_root(std::move(inbox)),
          spawn(std::move(start)),
          neighbours(std::move(around)) {}
    Drops& drops;
    Executor blocking;
    // Uploads being read by a pool thread of their own.
    std::atomic<int> direct_uploads{0};
    DropLimits limits;
    // `work/drops`: one staging folder per send.
    std::filesystem::path staging_root;
    // `work/inbox`: friend deliveries received here.
    std::filesystem::path inbox_root;
    Spawn spawn;
    // Shared with the host: the tasks that hold it call through it.
    std::shared_ptr<Neighbours> neighbours;
};

// This device's id and the Downloads folder, each read on the host's pool.
Task<Result<std::string>> pooled_device_id(std::shared_ptr<DropHost> host);
Task<Result<std::filesystem::path>> pooled_downloads(std::shared_ptr<DropHost> host);

// Each path was handed over; else "这个文件不是拖进来或选中的。".
Result<> check_handed_over(Drops& drops, const std::vector<std::string>& paths);

// A running send or delivery by its local id, with the flag that cancels it;
// `end_transfer` takes it out again.
void track_transfer(Drops& drops, std::string id, std::shared_ptr<Cancellation> cancel);
void end_transfer(Drops& drops, std::string_view id);

// Sets the cancel flag of a running send or delivery; an unknown id changes
// nothing.
void cancel_transfer(Drops& drops, std::string_view id);

// Whether an open receive session is taking in that friend delivery.
bool receiving_delivery(Drops& drops, std::string_view delivery);

// ---- Sending to a device

// Why a chosen path is not ready to send: the send was cancelled (no text),
// or the failure's reason.
enum class SendError { cancelled, failed };
// A prepared file, or why there is none.
using Collected = KindedResult<SendFile, SendError>;

// The last name component of a chosen path ("Photos/" gives "Photos"); none
// for a root or a path ending in "..".
std::optional<std::string> final_name(std::string_view path);

// One chosen path: a regular file as it is, a folder packed into `staging`.
// Blocking parts go to the host's pool.
Task<Collected> collect_send_file(std::shared_ptr<DropHost> host, std::string chosen,
                                  std::filesystem::path staging, std::shared_ptr<Cancellation> cancel);

enum class PinnedUse { probe, transfer };

Result<std::shared_ptr<net::Client>> pinned_client(const DropHost& host, std::string fingerprint, PinnedUse use);

// The first target on which the peer answered its info path with its own
// id, at most 8 asked at once; none when no target did or the peer has no
// port or no 64-character fingerprint. Never fails.
Task<std::optional<std::string>> probe_peer(std::shared_ptr<DropHost> host, Peer peer);

// A session a receiving device accepted: where and how to upload into it.
// The bearer is a pass phrase or a delivery token: never logged or shown.
struct PeerSession {
    std::string base;
    std::string bearer;
    std::string session_id;
    std::shared_ptr<net::Client> client;
};

// The file read in pieces, each added to `sent`; "unreadable: …" when it
// cannot be opened.
Result<net::BodySource> open_upload_body(const std::filesystem::path& path, net::SentCounter sent);

// One file into the session; the failure's reason ("unreadable: ",
// "upload: ", "upload_http_<status>") or none.
Task<std::optional<std::string>> upload_one_file(PeerSession session, UploadItem item, net::SentCounter sent);

// Tells the receiver that the session will not finish, waiting at most
// `limit`; false when the request could not be sent or answered in time
// (any answer counts, whatever its status).
Task<bool> send_session_cancel(PeerSession session, std::chrono::milliseconds limit);

// ---- Landing received files

// Why a part file did not land: no free name was left (the receiver answers
// 507), or the move failed (500; the reserved name is removed).
enum class LandError { no_free_name, move_failed };
// The status the receiver answers an upload with for that failure.
unsigned land_status(LandError kind);

// Moves the complete part file (in `folder`) onto a free name made from
// `name`: the final path, or why not (the words left to the caller). The
// part file itself is left to the caller.
KindedResult<std::filesystem::path, LandError> land_received_file(const std::filesystem::path& staged,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view name);

// Moves a staged file (a friend delivery's inbox copy) onto a free name made
// from `name` in `folder`. On the same file system a rename that never
// replaces anything; on another one the bytes go into a hidden part file in
// `folder` first, which is synced and then renamed, so the final name never
// holds a part of a file. The staged file is removed only once its copy is
// whole under the final name; after any failure it is still in place and
// nothing of it is left in `folder`. The final path, or the error's text
// (kTooManyNames when no name is free, kDiskFull when the folder's file
// system is full). A test's probe sees the copying road (none: null).
Result<std::filesystem::path> move_staged_file(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                               std::string_view name, const LandingProbe* probe = nullptr);

// Announces landed files: one `drop-received` each (ids "<batch>-<i>"),
// then one `file_received` reaction when there was any.
void report_file_received(DropHost& host, std::string_view batch, std::string_view from, std::string_view platform,
                          const std::vector<ReceivedFile>& files);

// ---- The inbox of friend deliveries

// `work/inbox/<id>`. The id is joined as it is: callers pass only ids that
// pass `valid_id`.
std::filesystem::path delivery_folder(const std::filesystem::path& inbox_root, std::string_view id);

// Removes the folder with everything in it; a missing folder is done, any
// other failure is logged as "friend_file_discard_failed". Never fails.
Task<void> discard_inbox_copy(std::shared_ptr<DropHost> host, std::filesystem::path path);

// The service's delivery list (`GET /api/friend-files`) as far as this
// device reads it. The service may list forms this reader does not know:
// of `incoming` only the deliveries that carry a text `id` count (anything
// else in it, or no such array, is passed over), files that are not a list
// of names and counts are none, and so is a limit that is no count.
struct ListedFile {
    std::string name;
    std::uint64_t size = 0;
};
BOOST_DESCRIBE_STRUCT(ListedFile, (), (name, size))

struct ListedDelivery {
    std::string id;
    std::optional<std::vector<ListedFile>> files;
};
BOOST_DESCRIBE_STRUCT(ListedDelivery, (), (id, files))
constexpr record::Rules json_rules(const ListedDelivery*) { return {.fields = {{{.member = "files", .lenient = true}}}}; }

struct DeliveryLimits {
    std::optional<std::uint64_t> maxBytes;
    std::optional<std::uint64_t> maxCount;
};
BOOST_DESCRIBE_STRUCT(DeliveryLimits, (), (maxBytes, maxCount))
constexpr record::Rules json_rules(const DeliveryLimits*) {
    return {.fields = {{{.member = "maxBytes", .lenient = true}, {.member = "maxCount", .lenient = true}}}};
}

struct DeliveryList {
    std::vector<ListedDelivery> incoming;
    std::optional<DeliveryLimits> limits;
};
BOOST_DESCRIBE_STRUCT(DeliveryList, (), (incoming, limits))
constexpr record::Rules json_rules(const DeliveryList*) {
    return {.fields = {{{.member = "incoming", .absent = record::Absent::keeps_default, .lenient = true},
                        {.member = "limits", .lenient = true}}}};
}

// The list read by those rules; a value that is no object is an empty list
// (logged with the reader's reason).
DeliveryList read_delivery_list(const nlohmann::json& list);

// ---- What drops asks of the folders above it

// Told once the drop server listens, on the task that started it (friend
// deliveries sweep their inbox then). The application passes its listener
// to `spawn_lan_drop_server`.
class LanServerListener {
public:
    virtual ~LanServerListener() = default;
    virtual void lan_server_started() = 0;
};

}  // namespace tulv::drops
