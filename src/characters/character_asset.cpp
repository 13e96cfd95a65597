#include "characters/character_asset.h"

#include <chrono>
#include <exception>

#include "base/runtime.h"
#include "characters/asset_download.h"
#include "characters/sealed_cache.h"
#include "net/download.h"
#include "net/gateway.h"

namespace tulv::characters::character_asset {
namespace {

// The reply of the medium's address after the redirects it asks for, each
// hop checked by the transport rule; or the sentence.
Task<Result<net::Response>> follow(std::shared_ptr<net::Client> http, std::string url) {
    auto request = net::build_request(http, net::Method::get, std::move(url));
    request.timeout = std::chrono::seconds(60);
    auto reply = co_await net::fetch_following(std::move(request), {{}, is_allowed_asset_url, kMaxRedirects});
    if (reply) co_return std::move(*reply);
    if (reply.error().kind == net::DownloadError::bad_redirect) co_return fail(std::string(kBadMedium));
    co_return fail(std::string(kNoAnswer));
}

}  // namespace

std::string refused_text(std::uint16_t status) { return "素材服务拒绝了请求（" + std::to_string(status) + "）。"; }

KeepSet catalogue_media(const std::filesystem::path& data_dir, std::string_view character) {
    auto entry = catalog::find_catalog_entry(data_dir, character);
    if (!entry) return {};
    KeepSet keep;
    for (const auto* link : {&entry->portrait, &entry->idle, &entry->room})
        if (*link) keep.insert((*link)->id);
    return keep;
}

bool medium_valid(const catalog::MediaLink& medium) {
    return catalog::check_media_link(medium) && is_allowed_asset_url(medium.url);
}

Task<Result<std::string>> save_character_asset(AssetPlace place, catalog::MediaLink medium, std::size_t limit) {
    if (!medium_valid(medium)) co_return fail(std::string(kBadMedium));
    const std::string local = object_url(place.stream_base, medium.id);
    SealedCache& cache = place.cache;
    const std::string id = medium.id;
    auto present = [&cache, id] {
        if (!sealed_object_present(cache.data_dir(), SealedKind::characters, id)) return false;
        // Used again: the prune goes oldest first by the time of last use.
        std::error_code ignored;
        if (auto file = sealed_cache_file(cache.data_dir(), SealedKind::characters, id))
            std::filesystem::last_write_time(*file, std::filesystem::file_time_type::clock::now(), ignored);
        return true;
    };
    if (co_await blocking(place.blocking, std::move(present))) co_return local;

    auto reply = co_await follow(place.http, std::move(medium.url));
    if (!reply) co_return fail(reply.error());
    const auto status = reply->status();
    if (status < 200 || status > 299) co_return fail(refused_text(status));
    auto body = co_await net::gateway::read_limited_body(*reply, limit);
    if (!body) co_return fail(body.error());

    auto seal = [&cache, id, shown = place.shown, plain = std::move(*body)]() mutable {
        auto sealed = seal_asset(cache, SealedKind::characters, id, std::move(plain));
        if (!sealed) return sealed;
        // The medium is saved whatever the prune says; it runs again with the next one.
        (void)prune_character_media(cache, id, shown ? catalogue_media(cache.data_dir(), *shown) : KeepSet{});
        return sealed;
    };
    // A job that throws or is given up answers the generic text; a sealing
    // failure its own.
    std::optional<Result<std::filesystem::path>> sealed;
    try {
        sealed = co_await blocking(place.blocking, std::move(seal));
    } catch (const std::exception&) {
        co_return fail(std::string(kNotSaved));
    }
    if (!*sealed) co_return fail(sealed->error());
    co_return local;
}

}  // namespace tulv::characters::character_asset
