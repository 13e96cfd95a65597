// The player text store: the catalogue the account service publishes (its
// locales and texts, and the whole document as it came), the player's chosen
// locale, and the cache file that carries the last accepted document across
// starts. Each member of `LocaleState` has its own lock and no operation
// holds two at once, so the store may be used from the main thread and from
// any task at the same time; a lock broken by a failing holder stays broken.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/guarded.h"
#include "base/record.h"
#include "base/result.h"

namespace tulv::net {
class Client;
}

namespace tulv::settings::locale_store {

inline constexpr std::string_view kProtocolError = "玩家语言配置协议错误。";
inline constexpr std::string_view kInvalidCatalog = "玩家语言配置无效。";
inline constexpr std::string_view kLocalesSaveError = "无法保存玩家语言。";
inline constexpr std::string_view kMessagesSaveError = "无法保存玩家文案。";
inline constexpr std::string_view kDocumentSaveError = "无法缓存玩家语言。";
inline constexpr std::string_view kCacheWriteError = "无法更新语言缓存。";
inline constexpr std::string_view kLocaleReadError = "无法读取玩家语言。";
inline constexpr std::string_view kLocaleNotSet = "玩家语言尚未设置。";

// The cache file, relative to the per-user data folder.
inline constexpr std::string_view kCacheFile = "work/cache/player-i18n.json";

struct LocaleDefinition {
    std::string tag;
    std::string direction;
    bool operator==(const LocaleDefinition&) const = default;
};
// Both records may also come as arrays of their members in this order.
BOOST_DESCRIBE_STRUCT(LocaleDefinition, (), (tag, direction))
constexpr record::Rules json_rules(const LocaleDefinition*) { return {.array_form = true}; }

using Locales = std::map<std::string, LocaleDefinition>;
using Messages = std::map<std::string, std::map<std::string, std::string>>;

struct Catalog {
    Locales locales;
    Messages messages;
};
BOOST_DESCRIBE_STRUCT(Catalog, (), (locales, messages))
constexpr record::Rules json_rules(const Catalog*) { return {.array_form = true}; }

struct LocaleState {
    Guarded<std::optional<std::string>> locale;
    Guarded<Locales> locales;
    Guarded<Messages> messages;
    // Shared so that a copy for an answer costs no lock held during the copy.
    Guarded<std::shared_ptr<const nlohmann::json>> document;
};

// The catalogue's place in the application core: the store, the flag of the
// one background refresh, and the account-service client it fetches with
// (set at start-up before any window opens).
struct Catalogue {
    LocaleState state;
    std::atomic<bool> refreshing{false};
    std::shared_ptr<net::Client> http;
};

// Decodes a document as a catalogue: its shape only ("玩家语言配置协议错误。").
Result<Catalog> decode_catalog(const nlohmann::json& document);
// The checks of an accepted catalogue ("玩家语言配置无效。").
Result<> validate_catalog(const Catalog& catalog);

// Decodes, validates and stores a document; the caller keeps its own.
Result<> accept_catalog(LocaleState& state, const nlohmann::json& document);

// The last accepted document, none before the first or when its lock broke.
std::shared_ptr<const nlohmann::json> current_document(LocaleState& state);

Result<std::string> player_locale(LocaleState& state);
std::optional<std::string> player_text(LocaleState& state, std::string_view key);
// The tag of the chosen locale; none when unchosen or not in the catalogue.
std::optional<std::string> player_locale_tag(LocaleState& state);

// The set_player_locale side of the store: whether the catalogue lists the
// code ("无法读取玩家语言。" on a broken lock), and storing it (true when it
// differs from the code stored before; "无法保存玩家语言。").
Result<bool> offers_locale(LocaleState& state, std::string_view code);
Result<bool> store_locale(LocaleState& state, const std::string& code);

// The cache file: any single JSON value it holds, none when it is missing,
// unreadable or not exactly one JSON value.
std::optional<nlohmann::json> read_catalog_cache_now(const std::filesystem::path& data_dir);
Task<std::optional<nlohmann::json>> read_catalog_cache(Executor pool, std::filesystem::path data_dir);
// Replaces the cache file with the bytes as they came ("无法更新语言缓存。").
Task<Result<>> write_catalog_cache(Executor pool, std::filesystem::path data_dir, std::string bytes);

}  // namespace tulv::settings::locale_store
