#include "characters/community.h"

#include <array>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "account/profile_answers.h"
#include "base/utf8.h"
#include "characters/context.h"
#include "core/core.h"
#include "net/service_call.h"
#include "settings/locale_store.h"

namespace tulv::characters::community {
namespace {

constexpr std::array<std::string_view, 2> kSorts = {"new", "hot"};
constexpr std::array<std::string_view, 3> kGenders = {"female", "male", "other"};

constexpr std::string_view kPlazaPath = "/api/community/characters";

bool one_of(std::string_view text, std::span<const std::string_view> allowed) {
    return std::ranges::find(allowed, text) != allowed.end();
}

// The web's form serializer: letters, digits and "*-._" stay, a space
// becomes "+", every other byte of the UTF-8 text is percent-encoded. (The
// generic unreserved set would keep "~", which this serializer encodes.)
constexpr boost::urls::grammar::lut_chars kFormKept =
    boost::urls::grammar::alnum_chars + boost::urls::grammar::lut_chars("*-._");

using Pair = std::pair<std::string_view, std::string_view>;

std::string form_query(std::span<const Pair> pairs) {
    const boost::urls::encoding_opts form(true);
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += boost::urls::encode(name, kFormKept, form);
        out += '=';
        out += boost::urls::encode(value, kFormKept, form);
    }
    return out;
}

Task<Result<nlohmann::json>> service_get(characters::Context& ctx, std::string path) {
    co_return co_await net::service_call::await_service_request(net::Method::get, ctx.core.service(), std::move(path),
                                                                std::nullopt, std::nullopt);
}

}  // namespace

Result<PlazaFilter> check_plaza(std::string sort, std::optional<std::string> gender, std::string_view query,
                                std::optional<std::string> cursor) {
    if (!one_of(sort, kSorts)) return fail(std::string(kBadSortOrGender));
    if (gender && !one_of(*gender, kGenders)) return fail(std::string(kBadSortOrGender));
    const std::string_view trimmed = utf8::trim_white_space(query);
    if (utf8::length(trimmed) > kQueryLimit) return fail(std::string(kQueryTooLong));
    return PlazaFilter{std::move(sort), std::move(gender), std::string(trimmed), std::move(cursor)};
}

std::string plaza_path(std::string_view locale, const PlazaFilter& filter) {
    std::vector<Pair> pairs = {{"locale", locale}, {"sort", filter.sort}, {"limit", kPageSize}};
    if (filter.gender) pairs.emplace_back("gender", *filter.gender);
    if (!filter.query.empty()) pairs.emplace_back("q", filter.query);
    if (filter.cursor) pairs.emplace_back("cursor", *filter.cursor);
    return std::string(kPlazaPath) + "?" + form_query(pairs);
}

std::string profile_path(std::string_view locale, std::string_view character) {
    const std::array<Pair, 1> pairs = {Pair{"locale", locale}};
    return std::string(kPlazaPath) + "/" + std::string(character) + "?" + form_query(pairs);
}

Task<Result<nlohmann::json>> community_plaza(commands::Call call, std::string sort, std::optional<std::string> gender,
                                             std::string query, std::optional<std::string> cursor) {
    auto& ctx = call.context<characters::Context>();
    // The arguments are judged before the locale: a bad filter is the page's
    // fault whatever the player's language.
    auto filter = check_plaza(std::move(sort), std::move(gender), query, std::move(cursor));
    if (!filter) co_return fail(std::move(filter).error());
    auto locale = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!locale) co_return fail(std::move(locale).error());
    co_return co_await service_get(ctx, plaza_path(*locale, *filter));
}

Task<Result<nlohmann::json>> community_profile(commands::Call call, std::string character) {
    auto& ctx = call.context<characters::Context>();
    auto locale = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!locale) co_return fail(std::move(locale).error());
    auto checked = account::profile_saves::check_character_id(character);
    if (!checked) co_return fail(std::move(checked).error());
    co_return co_await service_get(ctx, profile_path(*locale, character));
}

}  // namespace tulv::characters::community
