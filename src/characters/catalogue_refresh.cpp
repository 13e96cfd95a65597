#include "characters/catalogue_refresh.h"

#include <atomic>
#include <filesystem>
#include <map>

#include "base/atomic_write.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "characters/catalog.h"
#include "characters/config_fetch.h"
#include "net/gateway.h"

namespace tulv::characters::catalogue_refresh {
namespace {

std::atomic<std::uint64_t> g_generation{0};

// Per catalogue file, the generation of the list it holds. The lock spans
// the check and the rename, so a later list cannot be replaced between them.
using StoredGenerations = Guarded<std::map<std::filesystem::path, std::uint64_t>>;

StoredGenerations& stored_generations() {
    static StoredGenerations generations;
    return generations;
}

}  // namespace

std::string refused_text(std::uint16_t status) { return "服务端拒绝了人物请求（" + std::to_string(status) + "）。"; }

Task<Result<std::string>> get_character_resource(net::ServiceHandle app, std::string path, std::size_t limit) {
    auto reply = co_await config_fetch::send_character_get(std::move(app), std::move(path), 30, kUnreachable);
    if (!reply) co_return fail(reply.error());
    if (reply->status() < 200 || reply->status() > 299) co_return fail(refused_text(reply->status()));
    co_return co_await net::gateway::read_limited_body(*reply, limit);
}

std::string catalogue_path(std::string_view locale) {
    return "/api/characters?locale=" + config_fetch::percent_encoded(locale);
}

std::uint64_t next_generation() { return ++g_generation; }

Result<> store_catalogue(const std::filesystem::path& data_dir, std::uint64_t generation, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(catalog::character_cache_dir(data_dir), ec);
    if (ec) return fail(std::string(kNoFolder));
    const std::filesystem::path target = catalog::catalog_path(data_dir);
    auto generations = stored_generations().lock_ignoring_poison();
    std::uint64_t& stored = (*generations)[target];
    if (generation < stored) return {};
    if (!atomic_write_file(target, text)) return fail(std::string(kNotWritten));
    stored = generation;
    return {};
}

Task<Result<>> refresh_character_catalogue(net::ServiceHandle app, Executor pool, std::string locale) {
    const std::uint64_t generation = next_generation();
    auto body = co_await get_character_resource(app, catalogue_path(locale), kCatalogueLimit);
    if (!body) co_return fail(body.error());
    auto entries = catalog::read_catalog_entry(*body);
    if (!entries) co_return fail(std::string(catalog::kProtocol));
    auto checked = catalog::validate_catalog(std::move(*entries));
    if (!checked) co_return fail(checked.error());
    // The checked list is written, not the bytes received: unknown keys go,
    // absent ones become null, the keys take the record's order.
    std::string text = catalog::write_catalog(*checked);
    auto store = [data_dir = app->data_dir, generation, text = std::move(text)] {
        return store_catalogue(data_dir, generation, text);
    };
    co_return co_await blocking(pool, std::move(store));
}

}  // namespace tulv::characters::catalogue_refresh
