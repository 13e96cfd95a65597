#include "onboarding/intro.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/record.h"
#include "base/record_json.h"
#include "characters/asset_download.h"
#include "commands/reply.h"
#include "core/core.h"
#include "net/service_context.h"
#include "onboarding/context.h"
#include "net/service_call.h"
#include "settings/locale_store.h"
#include "shell/media_routes.h"

namespace tulv::onboarding::intro {
namespace {

using nlohmann::json;

// The answer keeps this layout, as the page's script reader knows it.
struct IntroLine {
    std::uint32_t step = 0;
    std::string text;
    std::string reply;
    std::optional<std::string> audioPath;
};
BOOST_DESCRIBE_STRUCT(IntroLine, (), (step, text, reply, audioPath))

struct IntroScript {
    std::vector<IntroLine> lines;
    bool ready = false;
};
BOOST_DESCRIBE_STRUCT(IntroScript, (), (lines, ready))

// The clip's bytes, or nothing for any failure: the line then goes without audio.
Task<std::optional<std::string>> fetch_clip(std::shared_ptr<net::Client> http, std::string url) {
    if (!http || !characters::is_allowed_asset_url(url)) co_return std::nullopt;
    auto request = net::build_request(http, net::Method::get, std::move(url));
    request.timeout = kClipTimeLimit;
    auto reply = co_await http->execute(std::move(request));
    if (!reply || reply->status() < 200 || reply->status() > 299) co_return std::nullopt;
    auto body = co_await net::read_body(*reply, kClipLimit, net::Overflow::fail);
    if (!body || !*body || (*body)->empty()) co_return std::nullopt;
    co_return std::move(**body);
}

// The cached file's path, fetching it first when it is not there yet.
Task<std::optional<std::filesystem::path>> cached_clip(ClipPlace place, std::string character_id, IntroClip clip) {
    auto path = place.folder / clip_file_name(character_id, clip.step, clip.audio_url);
    auto exists = [path] {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    };
    if (co_await blocking(place.blocking, std::move(exists))) co_return path;
    auto bytes = co_await fetch_clip(place.http, clip.audio_url);
    if (!bytes) co_return std::nullopt;
    auto written = co_await write_file_atomic(place.blocking, path, std::move(*bytes));
    if (!written) co_return std::nullopt;
    co_return path;
}

}  // namespace

Task<json> build_script(ClipPlace place, std::string character_id, GatewayIntro intro) {
    IntroScript script{{}, intro.ready};
    for (const auto& clip : intro.lines) {
        std::optional<std::string> audio;
        if (!clip.audio_url.empty()) {
            auto fetch = cached_clip(place, character_id, clip);
            auto path = co_await std::move(fetch);
            if (path) {
                place.allow(path->string());
                audio = path->string();
            }
        }
        script.lines.push_back(IntroLine{clip.step, clip.text, clip.reply, std::move(audio)});
    }
    co_return commands::prewritten_json(record::write_json(script));
}

Task<Result<json>> onboarding_intro(commands::Call call, std::string character_id) {
    auto& ctx = call.context<Context>();
    if (!is_uuid_v7_hex(character_id)) co_return fail(std::string(kBadCharacterId));
    auto locale = settings::locale_store::player_locale(ctx.core.catalogue.state);
    const std::string tag = CO_TRY(locale);
    std::optional<json> body = json{{"locale", tag}};
    auto reply = co_await net::service_call::await_service_request(
        net::Method::post, ctx.core.service(), "/api/characters/" + character_id + "/intro", std::nullopt,
        std::move(body));
    const json answer = CO_TRY(reply);
    auto intro = read_gateway_intro(answer);
    GatewayIntro script = CO_TRY(intro);
    ClipPlace place{ctx.media_http, ctx.core.data_dir / "work" / "cache" / "intro",
                    ctx.runtime.blocking_executor(),
                    [&ctx](std::string path) { ctx.media.allow_asset_file(std::move(path)); }};
    co_return co_await build_script(std::move(place), std::move(character_id), std::move(script));
}

}  // namespace tulv::onboarding::intro
