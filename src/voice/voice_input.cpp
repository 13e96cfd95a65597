#include "voice/voice_input.h"

// GCC 12 at -O2 inlines the blocking job that carries a chunk's
// probabilities (a std::expected holding a std::vector<float>) and then
// takes the vector's storage for the job's stack slot: "operator delete
// called on unallocated object". The vector is heap storage, moved out
// before the slot ends; the warning comes from the inlining only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "voice/context.h"
#include "core/core.h"
#include "voice/voice_runtime.h"
#include "voice/web_permissions.h"
#include "shell/config.h"
#include "base/exception_text.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "components/context.h"
#include "components/install.h"
#include "base/text.h"
#include "commands/reply.h"
#include "log/logger.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "settings/locale_store.h"
#include "voice/voice_wav.h"

namespace tulv::voice {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr std::int64_t kSlowDetectionMs = 250;
namespace gateway = net::gateway;

constexpr std::chrono::seconds kSettingsLimit{2};

std::int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

void log_voice(Context& ctx, log::LogLevel level, std::string_view event, const std::string& request_id, json data) {
    log::log_event(ctx.core.logger, log::LogModule::conversation, level, event, request_id, std::move(data));
}

// The settings from the account service; when it cannot be reached in time,
// the last good copy of this run.
Task<Result<VoiceSettings>> sync_voice_settings(Context& ctx, const std::string& request_id) {
    const auto service = ctx.core.service();
    if (!service) co_return fail(std::string(gateway::kNoService));
    const auto base = CO_TRY(gateway::service_url(*service));
    if (!base) co_return fail(std::string(gateway::kNoService));
    const auto saved = CO_TRY(gateway::service_credentials(*service));
    auto token = CO_TRY(gateway::check_token(saved));
    auto request = gateway::service_get(service->service_http, *base + "/api/config");
    gateway::set_bearer(request, std::move(token));
    request.timeout = kSettingsLimit;
    auto answer = co_await gateway::gateway_send(service, std::move(request));
    if (!answer) {
        if (!is_connect(answer.error()) && !is_timeout(answer.error())) co_return fail("语音设置传输中断，请重试。");
        const auto copy = ctx.voice.cached_settings();
        if (!copy) co_return fail("无法连接账号服务同步语音设置，请检查网络。");
        log_voice(ctx, log::LogLevel::info, "voice_config_offline", request_id, json{{"source", "cached"}});
        co_return *copy;
    }
    if (answer->status() < 200 || answer->status() > 299)
        co_return fail("语音设置同步失败（HTTP " + std::to_string(answer->status()) + "）。");
    const auto body = co_await gateway::read_limited_body(*answer, kSettingsBodyLimit);
    if (!body) co_return fail(body.error());
    const auto read = CO_TRY(read_voice_configuration(*body));
    const auto settings = CO_TRY(check_voice_settings(read));
    ctx.voice.remember_settings(settings);
    co_return settings;
}

// The steps after the job opened: engine, settings, limits into the job.
Task<Result<VoiceSettings>> prepare_voice_job(Context& ctx, const std::string& request_id) {
    auto& voice = ctx.voice;
    const auto folder = co_await components::ensure_component(ctx.components, components::ComponentKind::voice);
    if (!folder) co_return fail(folder.error());
    const auto verified = co_await voice.verify_engine_once(*folder);
    if (!verified) co_return fail(verified.error());
    const auto synced = co_await sync_voice_settings(ctx, request_id);
    if (!synced) co_return synced;
    const VoiceSettings settings = *synced;
    const bool kept = voice.with_job([&](std::optional<VoiceJob>& job) {
        if (!job || job->request_id != request_id) return false;
        job->limits = settings;
        return true;
    });
    if (!kept) co_return fail(std::string(kVoiceCancelled));
    co_return settings;
}

struct Claimed {
    std::shared_ptr<TranscriberStop> stop;
    std::string language;
    std::uint32_t max_seconds = 0;
};

Result<Claimed> claim_for_transcription(std::optional<VoiceJob>& job, const std::string& request_id) {
    if (!job || job->request_id != request_id) return fail(std::string(kVoiceCancelled));
    if (job->stage == VoiceStage::transcribing) return fail("这一段语音正在识别。");
    if (!job->limits) return fail("录音设置不可用，请重新录音。");
    job->stage = VoiceStage::transcribing;
    job->stop = std::make_shared<TranscriberStop>();
    job->detector.reset();
    return Claimed{job->stop, job->language, job->limits->max_seconds};
}

// The recording's checks and the transcriber's run, once the job is claimed.
Task<Result<std::string>> transcribe_claimed(Context& ctx, const std::string& request_id, const std::string& audio,
                                             Claimed claimed) {
    if (audio.size() > kMaxAudioBase64) co_return fail("录音超过大小限制。");
    auto bytes = text::decode_base64(audio);
    if (!bytes) co_return fail("录音数据无效。");
    const double seconds = CO_TRY(check_voice_wav(*bytes, claimed.max_seconds));
    auto& voice = ctx.voice;
    const auto folder = voice.engine_folder();
    if (!folder) co_return fail(std::string(kEngineNotReady));
    const unsigned threads = transcriber_threads(std::thread::hardware_concurrency());
    log_voice(ctx, log::LogLevel::info, "voice_local_started", request_id,
              json{{"model", "whisper-base-q5_1"}, {"language", claimed.language}, {"seconds", seconds},
                   {"threads", threads}});
    TranscriberRun run{*folder, std::move(*bytes), claimed.language, threads};
    co_return co_await run_local_transcriber(voice.spawner(), std::move(run), std::move(claimed.stop));
}

}  // namespace

Task<Result<json>> voice_input_config(commands::Call call, std::string request_id) {
    CO_TRY(require_chat_window_voice(call.label, request_id));
    auto& ctx = call.context<Context>();
    const auto opened = ctx.voice.with_job([&](std::optional<VoiceJob>& job) -> Result<> {
        if (job) return fail(std::string(kVoiceBusy));
        const auto locale = TRY(settings::locale_store::player_locale(ctx.core.catalogue.state));
        job = VoiceJob{VoiceStage::recording, request_id, transcriber_language(locale), nullptr, nullptr, std::nullopt};
        return {};
    });
    CO_TRY(opened);
    const auto settings = co_await prepare_voice_job(ctx, request_id);
    if (!settings) {
        ctx.voice.clear_job(request_id);
        co_return fail(settings.error());
    }
    co_return commands::prewritten_json(write_recording_limits(*settings));
}

Task<Result<json>> voice_microphone_permission(commands::Call call, std::string request_id, bool grant) {
    CO_TRY(require_chat_window_voice(call.label, request_id));
    auto& ctx = call.context<Context>();
    const bool open = ctx.voice.with_job([&](std::optional<VoiceJob>& job) {
        return job && job->request_id == request_id && job->limits;
    });
    if (!open) co_return fail(std::string(kVoiceCancelled));
    Result<bool> allowed = true;
    if (grant) {
        auto stored = co_await blocking(ctx.voice.pool(),
                                        [&ctx] { return ctx.web_permissions.allow_microphone(shell::config::kAppOrigin); });
        if (!stored) allowed = fail("无法读取或保存麦克风权限：" + stored.error());
    } else {
        allowed = ctx.web_permissions.microphone_allowed(shell::config::kAppOrigin);
    }
    log_voice(ctx, allowed ? log::LogLevel::info : log::LogLevel::warn, "voice_microphone_permission", request_id,
              json{{"grant", grant},
                   {"allowed", allowed ? json(*allowed) : json(nullptr)},
                   {"error", allowed ? json(nullptr) : json(allowed.error())}});
    if (!allowed) co_return fail(allowed.error());
    co_return json(*allowed);
}

Task<Result<>> start_voice_detection(commands::Call call, std::string request_id) {
    CO_TRY(require_chat_window_voice(call.label, request_id));
    const auto started = Clock::now();
    auto& voice = call.context<Context>().voice;
    const auto waiting = [&](std::optional<VoiceJob>& job) {
        return job && job->request_id == request_id && !job->detector;
    };
    const bool ready = voice.with_job([&](std::optional<VoiceJob>& job) { return waiting(job) && job->limits; });
    if (!ready) co_return fail("语音输入尚未准备或已取消。");
    const auto folder = voice.engine_folder();
    if (!folder) co_return fail(std::string(kEngineNotReady));
    auto engine = co_await voice.detection_engine(*folder);
    if (!engine) co_return fail(engine.error());
    auto opened = co_await blocking(voice.pool(), [&] { return open_vad_detector(*folder, std::move(*engine)); });
    if (!opened) co_return fail(opened.error());
    const auto detector = *opened;
    const bool placed = voice.with_job([&](std::optional<VoiceJob>& job) {
        if (!waiting(job)) return false;
        job->detector = detector;
        return true;
    });
    if (!placed) co_return fail(std::string(kVoiceCancelled));
    log_voice(call.context<Context>(), log::LogLevel::info, "voice_detection_ready", request_id,
              json{{"model", "silero-v5.1.2"}, {"threads", 1}, {"gpu", false}, {"elapsedMs", elapsed_ms(started)}});
    co_return Result<>{};
}

Task<Result<json>> voice_activity(commands::Call call, std::string request_id, std::vector<float> samples) {
    CO_TRY(require_chat_window_voice(call.label, request_id));
    CO_TRY(check_chunk(samples));
    struct Taken {
        std::shared_ptr<VoiceDetector> detector;
        std::uint32_t max_seconds = 0;
    };
    auto& voice = call.context<Context>().voice;
    const auto taken = voice.read_job([&](std::optional<VoiceJob>& job) -> Result<Taken> {
        if (!job || job->stage != VoiceStage::recording || job->request_id != request_id)
            return fail(std::string(kVoiceCancelled));
        if (!job->limits) return fail("语音设置尚未准备。");
        if (!job->detector) return fail("人声检测尚未准备。");
        return Taken{job->detector, job->limits->max_seconds};
    });
    CO_TRY(taken);
    // The detector lives through this handle even when the job lets go of it
    // meanwhile; the chunk still gets its answer.
    const auto started = Clock::now();
    Clock::time_point detect_started = started;
    // A detection that ends abnormally (an exception out of the engine or
    // out of the pool) still answers the page, which otherwise would wait
    // for the chunk's answer for ever.
    std::optional<Result<std::vector<float>>> probabilities;
    try {
        probabilities = co_await blocking(voice.pool(), [&] {
            detect_started = Clock::now();
            return taken->detector->detect(samples, taken->max_seconds);
        });
    } catch (...) {
        probabilities = fail("人声检测中断：" + current_exception_text());
    }
    // The page gives up on a recording when detection falls a second behind:
    // a slow call says whether the pool's queue or the detection itself took
    // the time.
    if (const auto took = elapsed_ms(started); took >= kSlowDetectionMs)
        log_voice(call.context<Context>(), log::LogLevel::warn, "voice_detection_slow", request_id,
                  json{{"elapsedMs", took},
                       {"queuedMs", std::chrono::duration_cast<std::chrono::milliseconds>(detect_started - started).count()},
                       {"samples", samples.size()}});
    if (!*probabilities) co_return fail(probabilities->error());
    co_return json(**probabilities);
}

Task<Result<json>> transcribe_voice(commands::Call call, std::string request_id, std::string audio_base64) {
    CO_TRY(require_chat_window_voice(call.label, request_id));
    auto& ctx = call.context<Context>();
    auto claimed = CO_TRY(ctx.voice.with_job(
        [&](std::optional<VoiceJob>& job) { return claim_for_transcription(job, request_id); }));
    const auto started = Clock::now();
    const auto text = co_await transcribe_claimed(ctx, request_id, audio_base64, std::move(claimed));
    // Claimed is transcribed at most once, whatever the outcome.
    ctx.voice.clear_job(request_id);
    log_voice(ctx, text ? log::LogLevel::info : log::LogLevel::warn, "voice_local_finished", request_id,
              json{{"ok", text.has_value()},
                   {"elapsedMs", elapsed_ms(started)},
                   {"error", text ? json(nullptr) : json(text.error())},
                   {"characters", text ? json(utf8::length(*text)) : json(nullptr)}});
    if (!text) co_return fail(text.error());
    co_return json(*text);
}

// Only removes the job: a running transcription notices the stop, kills its
// transcriber and reaps it on the runtime, so the main thread never waits.
Result<> cancel_voice(const commands::Call& call, std::string request_id) {
    TRY(require_chat_window_voice(call.label, request_id));
    return call.context<Context>().voice.cancel_job(request_id);
}

}  // namespace tulv::voice
