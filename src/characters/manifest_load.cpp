#include "characters/manifest_load.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "base/on_strand.h"
#include "base/runtime.h"
#include "characters/config_fetch.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "settings/locale_store.h"

namespace tulv::characters {
namespace {

using namespace asio::experimental::awaitable_operators;

// Longer than either fetch may take: a branch that succeeded first only
// waits here until the race ends with the other branch.
constexpr auto kOtherFetchLimit = std::chrono::seconds(config_fetch::kFetchSeconds * 2);

// The two answers as the branches leave them.
struct ManifestLoadAnswers {
    std::optional<Result<std::string>> manifest;
    std::optional<Result<std::string>> config;
};

// One branch of the pair of fetches. A failure ends the pair at once; a
// success ends it only when the other branch has succeeded too, else waits
// for the other branch to end the pair (its failure or its success).
Task<void> manifest_load_branch(net::ServiceHandle service, std::string path, std::size_t limit,
                                ManifestLoadAnswers& answers, bool manifest) {
    auto fetched = co_await config_fetch::fetch_character_config(std::move(service), std::move(path), limit,
                                                                 config_fetch::kFetchSeconds);
    const bool ok = fetched.has_value();
    (manifest ? answers.manifest : answers.config) = std::move(fetched);
    const auto& other = manifest ? answers.config : answers.manifest;
    if (!ok || (other && other->has_value())) co_return;
    co_await sleep_for(kOtherFetchLimit);
}

void log_not_remembered(characters::Context& ctx, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::warn, "manifest_not_remembered",
                   std::nullopt, nlohmann::json{{"error", error}});
}

}  // namespace

Task<Result<playback::CharacterMedia>> load_manifest(characters::Context& ctx, std::string character_id) {
    auto tag = settings::locale_store::player_locale(ctx.core.catalogue.state);
    std::optional<std::string> locale;
    if (tag) locale = std::move(*tag);
    auto path = playback::manifest_request_path(character_id, locale);
    if (!path) co_return fail(path.error());
    auto service = ctx.core.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));

    ManifestLoadAnswers answers;
    // The race runs on a strand of its own, whatever the caller runs on: its
    // branches then never run at once, and the cancellation of the loser
    // cannot cross the winner's start of a wait.
    auto race = [](net::ServiceHandle service, std::string path, ManifestLoadAnswers& answers) -> Task<std::size_t> {
        const auto ended = co_await (
            manifest_load_branch(service, std::move(path), config_fetch::kManifestLimit, answers, true) ||
            manifest_load_branch(service, std::string(config_fetch::kConfigPath), config_fetch::kConfigLimit,
                                 answers, false));
        co_return ended.index();
    };
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto racing = race(std::move(service), std::move(*path), answers);
    const std::size_t winner = co_await await_on_strand(strand, std::move(racing));
    // Both branches have ended here. The one that ended the race holds the
    // first failure, or the second success; the other was cancelled, and
    // its outcome does not count.
    const auto& first = winner == 0 ? answers.manifest : answers.config;
    if (!first) co_return fail(std::string(config_fetch::kUnreachable));
    if (!*first) co_return fail(first->error());
    const auto& manifest_body = answers.manifest;
    const auto& config_body = answers.config;
    if (!manifest_body || !*manifest_body || !config_body || !*config_body)
        co_return fail(std::string(config_fetch::kUnreachable));

    auto media = playback::media_of_answers(**manifest_body, **config_body, character_id, std::move(locale));
    if (!media) co_return fail(media.error());
    auto remember = [&ctx, &media] { return playback::remember_media(ctx.core.data_dir, *media); };
    auto remembered = co_await blocking(ctx.runtime.blocking_executor(), remember);
    if (!remembered) log_not_remembered(ctx, remembered.error());
    co_return std::move(*media);
}

}  // namespace tulv::characters
