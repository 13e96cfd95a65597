#include "friends/inbox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "base/guarded.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/utf8.h"
#include "drops/drops_api.h"
#include "friends/download.h"

namespace tulv::friends {
namespace {

namespace fs = std::filesystem;

// The plain files of the landing folder worth landing, in byte order.
Result<std::vector<std::string>> staged_names(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return fail(text::errno_text(errno));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(".") || !utf8::is_valid(name)) continue;
        struct stat info {};
        if (::lstat((folder / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::ranges::sort(names);
    return names;
}

// Moves the files one by one; each leaves the landing folder only once it
// lies whole in Downloads, so the first failure leaves the rest where a
// later landing finds them.
Result<std::vector<drops::ReceivedFile>> move_all(const fs::path& landing, const fs::path& downloads,
                                                  const drops::LandingProbe* probe) {
    const auto failed = [](std::string text) { return fail(std::string(kNotLanded) + text); };
    std::error_code ec;
    fs::create_directories(downloads, ec);
    if (ec) return failed(ec.message());
    auto names = staged_names(landing);
    if (!names) return failed(names.error());
    std::vector<drops::ReceivedFile> moved;
    for (const auto& name : *names) {
        const auto staged = landing / name;
        struct stat info {};
        if (::lstat(staged.c_str(), &info) != 0) return failed(text::errno_text(errno));
        auto destination = drops::move_staged_file(staged, downloads, name, probe);
        if (!destination) return failed(destination.error());
        moved.push_back(drops::ReceivedFile{name, std::move(*destination), static_cast<std::uint64_t>(info.st_size)});
    }
    return moved;
}

constexpr std::string_view kLandingSuffix = ".landing";

fs::path landing_folder(const fs::path& inbox, std::string_view id) {
    return inbox / (std::string(id) + std::string(kLandingSuffix));
}

// The delivery whose landing an inbox entry of this name holds.
std::optional<std::string> landing_of(std::string_view name) {
    if (!name.ends_with(kLandingSuffix)) return std::nullopt;
    name.remove_suffix(kLandingSuffix.size());
    if (!drops::valid_id(name)) return std::nullopt;
    return std::string(name);
}

// The landing folders this process is landing now. A landing folder also
// outlives a landing that failed or a process that ended in the middle, so
// the folder alone cannot tell whether someone is at work on it.
class LandingsAtWork {
public:
    // Whether the folder was free and is now this caller's until `release`.
    bool take(const std::string& folder) { return m_folders.lock_ignoring_poison()->insert(folder).second; }
    void release(const std::string& folder) { m_folders.lock_ignoring_poison()->erase(folder); }

private:
    Guarded<std::set<std::string>> m_folders;
};

LandingsAtWork& landings_at_work() {
    static LandingsAtWork landings;
    return landings;
}

class LandingClaim {
public:
    explicit LandingClaim(std::string folder) : m_folder(std::move(folder)), m_held(landings_at_work().take(m_folder)) {}
    ~LandingClaim() {
        if (m_held) landings_at_work().release(m_folder);
    }
    LandingClaim(const LandingClaim&) = delete;
    LandingClaim& operator=(const LandingClaim&) = delete;
    bool held() const { return m_held; }

private:
    std::string m_folder;
    bool m_held;
};

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Lands the delivery's landing folder: taken over from its staged copy when
// `take_staged`, else (and when there is no staged copy) the one an earlier
// landing left.
Task<Result<std::vector<drops::ReceivedFile>>> land(std::shared_ptr<drops::DropHost> host, std::string id,
                                                    bool take_staged) {
    const auto landing = landing_folder(host->inbox_root, id);
    const LandingClaim claim(landing.string());
    if (!claim.held()) co_return std::vector<drops::ReceivedFile>{};
    // The rename is the hand-over: of two landings only one finds the copy.
    const auto take = [&]() -> std::error_code {
        std::error_code ec;
        if (take_staged) fs::rename(drops::delivery_folder(host->inbox_root, id), landing, ec);
        if ((!take_staged || ec == std::errc::no_such_file_or_directory) && is_folder(landing)) return {};
        if (!take_staged) return std::make_error_code(std::errc::no_such_file_or_directory);
        return ec;
    };
    const auto taken = co_await blocking(host->blocking, take);
    if (taken == std::errc::no_such_file_or_directory) co_return std::vector<drops::ReceivedFile>{};
    if (taken) co_return fail(std::string(kUnstaged) + taken.message());
    auto downloads = co_await drops::pooled_downloads(host);
    if (!downloads) co_return fail(std::string(kNoDownloads));
    const auto move = [&] { return move_all(landing, *downloads, host->neighbours->landing_probe()); };
    auto moved = co_await blocking(host->blocking, move);
    // After a failure the files not landed stay for the next landing; once
    // all have landed, what was never to land goes with the folder.
    if (moved) co_await drops::discard_inbox_copy(host, landing);
    co_return moved;
}

// A landing cut short (by a full disk, a missing Downloads folder or the end
// of the process) goes on from where it stopped.
Task<void> resume_landing(std::shared_ptr<drops::DropHost> host, std::string id) {
    auto landed = co_await land(host, id, false);
    if (!landed) {
        host->neighbours->warn("friend_file_land_failed", {{"error", landed.error()}, {"id", id}});
        co_return;
    }
    // The sender's name was not kept with the files.
    if (!landed->empty()) drops::report_file_received(*host, id, "", "", *landed);
}

struct InboxEntry {
    std::string name;
    bool fresh = false;
    bool folder = false;
};

std::vector<InboxEntry> list_inbox(const fs::path& inbox) {
    std::vector<InboxEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(inbox, ec);
    if (ec) return entries;
    const auto now = fs::file_time_type::clock::now();
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!utf8::is_valid(name)) continue;
        // A link is never one of ours: not fresh, whatever it points at.
        std::error_code time_error;
        const bool link = fs::symlink_status(it->path(), time_error).type() == fs::file_type::symlink;
        const auto changed = link ? now : fs::last_write_time(it->path(), time_error);
        const bool fresh = !link && !time_error && changed <= now && now - changed < kInboxFresh;
        entries.push_back({name, fresh, !link && it->is_directory(time_error)});
    }
    return entries;
}

std::set<std::string, std::less<>> incoming_ids(const nlohmann::json& list) {
    std::set<std::string, std::less<>> ids;
    for (auto& item : drops::read_delivery_list(list).incoming) ids.insert(std::move(item.id));
    return ids;
}

}  // namespace

bool holds_inbox_copy(const std::filesystem::path& inbox, std::string_view id) {
    return is_folder(drops::delivery_folder(inbox, id)) || is_folder(landing_folder(inbox, id));
}

Task<Result<std::vector<drops::ReceivedFile>>> land_staged_copy(std::shared_ptr<drops::DropHost> host, std::string id) {
    co_return co_await land(std::move(host), std::move(id), true);
}

Task<void> land_friend_file(std::shared_ptr<drops::DropHost> host, FriendFileNotice notice) {
    const auto& status = notice.status;
    if (status == "declined" || status == "expired" || status == "cancelled") {
        auto copy = drops::delivery_folder(host->inbox_root, notice.id);
        co_await drops::discard_inbox_copy(host, std::move(copy));
        co_return;
    }
    if (status != "accepted" || !notice.held_here) co_return;
    auto landed = co_await land_staged_copy(host, notice.id);
    if (!landed) {
        host->neighbours->warn("friend_file_land_failed", {{"error", landed.error()}, {"id", notice.id}});
        co_return;
    }
    if (!landed->empty()) drops::report_file_received(*host, notice.id, notice.from, "", *landed);
}

Task<void> inbox_sync(std::shared_ptr<drops::DropHost> host) {
    const auto listing = [root = host->inbox_root] { return list_inbox(root); };
    auto entries = co_await blocking(host->blocking, listing);
    // Accepted files are the player's: a landing left unfinished is landed,
    // never swept, however old.
    std::vector<InboxEntry> others;
    for (auto& entry : entries) {
        if (const auto id = landing_of(entry.name); id && entry.folder)
            co_await resume_landing(host, *id);
        else
            others.push_back(std::move(entry));
    }
    if (others.empty()) co_return;
    std::string path = "/api/friend-files";
    auto list = co_await host->neighbours->service(net::Method::get, std::move(path), std::nullopt);
    if (!list) co_return;
    const auto incoming = incoming_ids(*list);
    for (const auto& entry : others) {
        if (entry.fresh || incoming.contains(entry.name) || drops::receiving_delivery(host->drops, entry.name)) continue;
        auto stale = host->inbox_root / entry.name;
        co_await drops::discard_inbox_copy(host, std::move(stale));
    }
}

}  // namespace tulv::friends
