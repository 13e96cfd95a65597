#include "drops/receipt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/statvfs.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/record_json.h"
#include "base/runtime.h"
#include "base/hex.h"
#include "log/logger.h"

namespace tulv::drops {
namespace {

void warn(DropHost& host, std::string_view event, nlohmann::json data) {
    host.neighbours->warn(event, data);
}

std::uint64_t offered_bytes(const Offer& offer) {
    std::uint64_t total = 0;
    for (const auto& file : offer.files) total += file.size;
    return total;
}

const ListedDelivery* listed_delivery(const DeliveryList& list, std::string_view id) {
    for (const auto& item : list.incoming)
        if (item.id == id) return &item;
    return nullptr;
}

// The files of a delivery as the service registered them, in offer order.
bool same_files(const Offer& offer, const ListedDelivery& delivery) {
    if (!delivery.files || delivery.files->size() != offer.files.size()) return false;
    for (std::size_t i = 0; i < offer.files.size(); ++i) {
        const auto& file = (*delivery.files)[i];
        if (file.name != offer.files[i].name || file.size != offer.files[i].size) return false;
    }
    return true;
}

// Room on the data folder's file system for `bytes` with the reserve left.
bool room_for(const std::filesystem::path& inbox_root, std::uint64_t bytes, std::uint64_t reserve) {
    // The inbox may not exist yet; its nearest existing parent tells.
    auto probe = inbox_root;
    struct statvfs info {};
    while (::statvfs(probe.c_str(), &info) != 0) {
        if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    const auto free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return free >= reserve && free - reserve >= bytes;
}

Task<bool> delivery_bearer_passes(std::shared_ptr<DropHost> host, std::string id, std::string bearer) {
    const auto passes = [id, bearer](const std::string& secret) {
        return delivery_token_matches(id, bearer, secret);
    };
    co_return co_await authorize_with_lan_secret(host, passes);
}

// Takes an open session of the same delivery out of the table: a newer offer
// starts the delivery again from scratch.
std::optional<IncomingSession> take_older_session(DropHost& host, const std::string& delivery) {
    const auto guard = host.drops.lock();
    auto& sessions = guard->sessions;
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if (it->second.delivery && it->second.delivery->delivery == delivery) {
            auto older = std::move(it->second);
            sessions.erase(it);
            return older;
        }
    }
    return std::nullopt;
}

// Replaces the delivery's inbox folder by the staging folder.
Result<> commit(const DeliveryStaging& staging) {
    std::error_code ec;
    std::filesystem::remove_all(staging.inbox_folder, ec);
    if (ec) return fail(ec.message());
    std::filesystem::create_directories(staging.inbox_folder.parent_path(), ec);
    if (ec) return fail(ec.message());
    std::filesystem::rename(staging.staging_folder, staging.inbox_folder, ec);
    if (ec) return fail(ec.message());
    return {};
}

// The held notice: this device keeps the delivery. The failure's text or none.
Task<std::optional<std::string>> tell_held(std::shared_ptr<DropHost> host, std::string delivery) {
    auto device = co_await pooled_device_id(host);
    if (!device) co_return device.error();
    std::string path = "/api/friend-files/" + delivery + "/held";
    std::optional<nlohmann::json> body = nlohmann::json::object();
    (*body)["device"] = *device;
    auto told = co_await host->neighbours->service(net::Method::post, std::move(path), std::move(body));
    if (!told) co_return told.error();
    co_return std::nullopt;
}

}  // namespace

std::filesystem::path delivery_folder(const std::filesystem::path& inbox_root, std::string_view id) {
    return inbox_root / std::string(id);
}

std::filesystem::path delivery_staging_folder(const std::filesystem::path& inbox_root, std::string_view id,
                                              std::string_view session) {
    return inbox_root / (std::string(id) + ".staging-" + std::string(session));
}

Task<void> discard_inbox_copy(std::shared_ptr<DropHost> host, std::filesystem::path path) {
    const auto remove = [path] {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        return ec;
    };
    const auto ec = co_await blocking(host->blocking, remove);
    if (ec && ec != std::errc::no_such_file_or_directory)
        warn(*host, "friend_file_discard_failed", {{"error", ec.message()}});
}

bool is_staging_folder_name(std::string_view name) {
    constexpr std::string_view kMark = ".staging-";
    const auto mark = name.find(kMark);
    return mark != std::string_view::npos && mark + kMark.size() < name.size() && valid_id(name.substr(0, mark));
}

Result<> remove_cut_short_stagings(const std::filesystem::path& inbox_root) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(inbox_root, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return fail(ec.message());
    }
    std::vector<std::filesystem::path> stagings;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        if (ec) return fail(ec.message());
        if (is_staging_folder_name(entries->path().filename().native())) stagings.push_back(entries->path());
    }
    if (ec) return fail(ec.message());
    std::error_code first;
    for (const auto& staging : stagings) {
        // A link in its place is removed itself, never what it points at.
        std::filesystem::remove_all(staging, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && !first) first = ec;
    }
    if (first) return fail(first.message());
    return {};
}

std::string delivery_token(std::string_view secret, std::string_view id) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(id.data()),
         id.size(), digest, &size);
    return hex::lower(digest, size);
}

bool delivery_token_matches(std::string_view id, std::string_view bearer, std::string_view secret) {
    return constant_time_eq(delivery_token(secret, id), bearer);
}

DeliveryList read_delivery_list(const nlohmann::json& list) {
    // Built lists (and the tests') hold their integers signed.
    auto read = record::read_value<DeliveryList>(list, record::Integers::any_form);
    if (read) return std::move(*read);
    log::log_unreadable_json("friend_file_list", read.error());
    return {};
}

std::optional<unsigned> registered_refusal(const Offer& offer, const nlohmann::json& list) {
    if (!offer.delivery) return 403u;
    const DeliveryList read = read_delivery_list(list);
    const auto* delivery = listed_delivery(read, *offer.delivery);
    if (!delivery || !same_files(offer, *delivery)) return 403u;
    const DeliveryLimits limits = read.limits.value_or(DeliveryLimits{});
    if (limits.maxCount && offer.files.size() > *limits.maxCount) return 403u;
    if (limits.maxBytes && offered_bytes(offer) > *limits.maxBytes) return 403u;
    return std::nullopt;
}

unsigned staging_status(StagingError kind) {
    switch (kind) {
        case StagingError::bad_id: return 400u;
        case StagingError::bad_token: return 401u;
        case StagingError::unregistered: return 403u;
        case StagingError::no_service: return 503u;
        case StagingError::no_room: return 507u;
    }
    return 500u;
}

Task<Staged> stage_delivery(std::shared_ptr<DropHost> host, Offer offer, std::string bearer, std::string session_id) {
    const std::string id = offer.delivery.value_or("");
    if (!valid_id(id)) co_return fail(StagingError::bad_id, {});
    const bool passes = co_await delivery_bearer_passes(host, id, bearer);
    if (!passes) co_return fail(StagingError::bad_token, {});
    // The token alone would let a friend's device stream anything here: the
    // delivery must be one the service registered for us, as registered.
    std::string path = "/api/friend-files";
    auto list = co_await host->neighbours->service(net::Method::get, std::move(path), std::nullopt);
    if (!list) co_return fail(StagingError::no_service, {});
    if (registered_refusal(offer, *list)) co_return fail(StagingError::unregistered, {});
    if (offer.files.size() > kMaxInboxFiles) co_return fail(StagingError::no_room, {});
    const auto measure = [root = host->inbox_root, bytes = offered_bytes(offer), reserve = host->limits.inbox_reserve] {
        return room_for(root, bytes, reserve);
    };
    const bool room = co_await blocking(host->blocking, measure);
    if (!room) co_return fail(StagingError::no_room, {});

    DeliveryStaging staging{id, bearer, delivery_folder(host->inbox_root, id),
                            delivery_staging_folder(host->inbox_root, id, session_id)};
    if (auto older = take_older_session(*host, id)) {
        older->cancel->raise();
        host->spawn(discard_inbox_copy(host, older->delivery->staging_folder), "friend-file-discard");
    }
    const auto create = [root = host->inbox_root, folder = staging.staging_folder] {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // Friends' files wait here unseen by other users of the computer.
        if (!ec) std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        return ec;
    };
    const auto created = co_await blocking(host->blocking, create);
    if (created) co_return fail(StagingError::no_room, {});
    co_return staging;
}

Task<unsigned> complete_delivery(std::shared_ptr<DropHost> host, IncomingSession session) {
    const auto& staging = *session.delivery;
    if (session.landed_files.size() < session.files.size()) {
        co_await discard_inbox_copy(host, staging.staging_folder);
        co_return 409u;
    }
    const auto committing = [&staging] { return commit(staging); };
    auto committed = co_await blocking(host->blocking, committing);
    if (!committed) {
        warn(*host, "friend_file_commit_failed", {{"delivery", staging.delivery}, {"error", committed.error()}});
        co_await discard_inbox_copy(host, staging.staging_folder);
        co_return 507u;
    }
    auto told = co_await tell_held(host, staging.delivery);
    if (told) {
        warn(*host, "friend_file_held_failed", {{"delivery", staging.delivery}, {"error", *told}});
        co_await discard_inbox_copy(host, staging.inbox_folder);
        co_return 502u;
    }
    co_return 200u;
}

}  // namespace tulv::drops
