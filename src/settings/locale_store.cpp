#include "settings/locale_store.h"

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::settings::locale_store {

using Json = nlohmann::json;

Result<Catalog> decode_catalog(const Json& document) {
    auto catalog = record::read_value<Catalog>(document);
    if (!catalog) return fail(std::string(kProtocolError));
    return catalog;
}

Result<> validate_catalog(const Catalog& catalog) {
    if (catalog.locales.empty()) return fail(std::string(kInvalidCatalog));
    for (const auto& [code, definition] : catalog.locales) {
        if (utf8::trim_white_space(definition.tag).empty()) return fail(std::string(kInvalidCatalog));
        if (definition.direction != "ltr" && definition.direction != "rtl") return fail(std::string(kInvalidCatalog));
    }
    return {};
}

Result<> accept_catalog(LocaleState& state, const Json& document) {
    auto catalog = TRY(decode_catalog(document));
    TRY(validate_catalog(catalog));
    // One lock at a time: a reader may briefly see the new locales with the
    // old texts, which every reader tolerates.
    {
        auto locales = state.locales.lock();
        if (!locales) return fail(std::string(kLocalesSaveError));
        **locales = std::move(catalog.locales);
    }
    {
        auto messages = state.messages.lock();
        if (!messages) return fail(std::string(kMessagesSaveError));
        **messages = std::move(catalog.messages);
    }
    auto copy = std::make_shared<const Json>(document);
    auto held = state.document.lock();
    if (!held) return fail(std::string(kDocumentSaveError));
    **held = std::move(copy);
    return {};
}

std::shared_ptr<const Json> current_document(LocaleState& state) {
    auto held = state.document.lock();
    if (!held) return nullptr;
    return **held;
}

Result<std::string> player_locale(LocaleState& state) {
    auto locale = state.locale.lock();
    if (!locale) return fail(std::string(kLocaleReadError));
    if (!**locale) return fail(std::string(kLocaleNotSet));
    return ***locale;
}

namespace {

// The chosen code, none when unchosen or its lock broke.
std::optional<std::string> chosen_code(LocaleState& state) {
    auto locale = state.locale.lock();
    if (!locale || !**locale) return std::nullopt;
    return ***locale;
}

}  // namespace

std::optional<std::string> player_text(LocaleState& state, std::string_view key) {
    const auto chosen = chosen_code(state);
    if (!chosen) return std::nullopt;
    const std::string& code = *chosen;
    auto messages = state.messages.lock();
    if (!messages) return std::nullopt;
    const auto texts = (*messages)->find(code);
    if (texts == (*messages)->end()) return std::nullopt;
    const auto text = texts->second.find(std::string(key));
    if (text == texts->second.end()) return std::nullopt;
    return text->second;
}

std::optional<std::string> player_locale_tag(LocaleState& state) {
    const auto code = chosen_code(state);
    if (!code) return std::nullopt;
    auto locales = state.locales.lock();
    if (!locales) return std::nullopt;
    const auto found = (*locales)->find(*code);
    if (found == (*locales)->end()) return std::nullopt;
    return found->second.tag;
}

Result<bool> offers_locale(LocaleState& state, std::string_view code) {
    auto locales = state.locales.lock();
    if (!locales) return fail(std::string(kLocaleReadError));
    return (*locales)->contains(std::string(code));
}

Result<bool> store_locale(LocaleState& state, const std::string& code) {
    auto locale = state.locale.lock();
    if (!locale) return fail(std::string(kLocalesSaveError));
    const bool changed = **locale != code;
    **locale = code;
    return changed;
}

std::optional<Json> read_catalog_cache_now(const std::filesystem::path& data_dir) {
    const auto bytes = read_file(data_dir / kCacheFile);
    if (!bytes) return std::nullopt;
    auto value = record::read_json<nlohmann::json>(*bytes, record::RepeatedKeys::later_wins);
    if (!value) return std::nullopt;
    return std::move(*value);
}

Task<std::optional<Json>> read_catalog_cache(Executor pool, std::filesystem::path data_dir) {
    auto read = [data_dir] { return read_catalog_cache_now(data_dir); };
    auto task = blocking(pool, std::move(read));
    co_return co_await std::move(task);
}

Task<Result<>> write_catalog_cache(Executor pool, std::filesystem::path data_dir, std::string bytes) {
    auto task = write_file_atomic(pool, data_dir / kCacheFile, std::move(bytes));
    auto written = co_await std::move(task);
    if (!written) co_return fail(std::string(kCacheWriteError));
    co_return Result<>{};
}

}  // namespace tulv::settings::locale_store
