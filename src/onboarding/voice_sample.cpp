#include "onboarding/voice_sample.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include "account/profile_answers.h"
#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/core.h"
#include "net/gateway.h"
#include "net/service_call.h"
#include "onboarding/context.h"
#include "settings/locale_store.h"
#include "shell/media_routes.h"

namespace tulv::onboarding::voice_sample {
namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The player's tag when it may be part of a file name; any other counts as
// no locale at all.
Result<std::string> usable_locale(settings::locale_store::LocaleState& state) {
    auto tag = TRY(settings::locale_store::player_locale(state));
    if (!locale_tag_usable(tag)) return fail(std::string(settings::locale_store::kLocaleNotSet));
    return tag;
}

Result<std::string> sample_url(const net::ServiceContext& service, const std::string& path, const std::string& locale,
                               const std::optional<std::string>& voice) {
    const auto base = TRY(net::gateway::service_url(service));
    if (!base) return fail(std::string(net::gateway::kNoService));
    const std::string text = *base + path;
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return fail(std::string(kBadServiceAddress));
    boost::urls::url url(*parsed);
    url.params().append({"locale", locale});
    if (voice) url.params().append({"voice", *voice});
    return std::string(url.buffer());
}

}  // namespace

PollWait& timer_wait() {
    class TimerWait final : public PollWait {
    public:
        Task<void> wait(std::chrono::steady_clock::duration duration) override { return sleep_for(duration); }
    };
    static TimerWait wait;
    return wait;
}

SamplePlace sample_place(Context& ctx) {
    return SamplePlace{
        .service = ctx.core.service(),
        .locale = ctx.core.catalogue.state,
        .data_dir = ctx.core.data_dir,
        .blocking = ctx.runtime.blocking_executor(),
        .admit = [&ctx](std::string file) { ctx.media.allow_asset_file(std::move(file)); },
        .wait = ctx.poll_wait,
    };
}

bool voice_id_valid(std::string_view voice) {
    if (voice.empty() || voice.size() > kVoiceIdLimit) return false;
    return std::ranges::all_of(voice, [](char c) { return ascii_alnum(c) || c == '-' || c == '_'; });
}

bool locale_tag_usable(std::string_view tag) {
    return !tag.empty() && std::ranges::all_of(tag, [](char c) { return ascii_alnum(c) || c == '-'; });
}

std::string refused_text(unsigned status) { return "样音没取到（HTTP " + std::to_string(status) + "）。"; }

std::filesystem::path sample_dir(const std::filesystem::path& data_dir) {
    return data_dir / "work" / "cache" / "voice-samples";
}

Task<Result<std::string>> fetch_voice_sample(SamplePlace place, std::string path, std::string owner,
                                             std::optional<std::string> voice) {
    if (voice && !voice_id_valid(*voice)) co_return fail(std::string(kBadVoiceId));
    // The owner names the file: only a service id may.
    CO_TRY(account::profile_saves::check_character_id(owner));
    const std::string locale = CO_TRY(usable_locale(place.locale));
    if (!place.service) co_return fail(std::string(net::gateway::kNoService));
    const std::string url = CO_TRY(sample_url(*place.service, path, locale, voice));

    std::optional<net::Response> ready;
    for (int attempt = 0; attempt < kAttempts && !ready; ++attempt) {
        const std::string saved = CO_TRY(net::gateway::service_credentials(*place.service));
        const std::string token = CO_TRY(net::gateway::check_token(saved));
        auto request = net::gateway::service_get(place.service->service_http, url);
        net::gateway::set_bearer(request, token);
        request.timeout = kRequestTimeLimit;
        auto answer = co_await net::gateway::gateway_send(place.service, std::move(request));
        if (!answer) co_return fail(std::string(kNoAnswer));
        switch (answer->status()) {
            case 200: ready = std::move(*answer); break;
            case 202: co_await place.wait.wait(kRetryWait); break;
            case 404: co_return fail(std::string(kUnavailable));
            default: co_return fail(refused_text(answer->status()));
        }
    }
    if (!ready) co_return fail(std::string(kNotReady));
    auto body = co_await net::gateway::read_limited_body(*ready, kSampleLimit);
    std::string bytes = CO_TRY(std::move(body));

    const auto file = sample_dir(place.data_dir) / (owner + "-" + voice.value_or("own") + "-" + locale + ".mp3");
    auto written = co_await write_file_atomic(place.blocking, file, std::move(bytes));
    if (!written) co_return fail(std::string(kNotCached));
    place.admit(file.string());
    co_return utf8::lossy(file.string());
}

Task<Result<nlohmann::json>> voices(commands::Call call, std::string character) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto& ctx = call.context<Context>();
    co_return co_await net::service_call::await_service_request(
        net::Method::get, ctx.core.service(), "/api/characters/" + character + "/voices", std::nullopt, std::nullopt);
}

Task<Result<nlohmann::json>> voice_sample(commands::Call call, std::string character,
                                          std::optional<std::string> voice) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto& ctx = call.context<Context>();
    auto path = "/api/characters/" + character + "/voice-sample";
    auto fetched = co_await fetch_voice_sample(sample_place(ctx), std::move(path), std::move(character), std::move(voice));
    co_return nlohmann::json(CO_TRY(std::move(fetched)));
}

}  // namespace tulv::onboarding::voice_sample
