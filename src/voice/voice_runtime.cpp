#include "voice/voice_runtime.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/runtime.h"
#include "voice/engine_files.h"

namespace tulv::voice {

Result<> require_chat_window_voice(std::string_view label, std::string_view request_id) {
    if (label != "chat") return fail(std::string(kVoiceWindowRefused));
    if (!ascii::is_hex_id(request_id, 32, ascii::HexLetters::either_case)) return fail(std::string(kBadVoiceRequest));
    return {};
}

VoiceRuntime::VoiceRuntime(Executor executor, Executor pool)
    : m_pool(std::move(pool)), m_spawner(os::posix_spawner(executor)), m_engine_fill(executor) {}

// The exit takes the job while the runtime still runs (app/exit.cpp); by the
// time the record goes, a run's stop may point at a child already gone.
VoiceRuntime::~VoiceRuntime() = default;

Result<> VoiceRuntime::open_job(std::string request_id, std::string language) {
    auto job = m_job.lock_ignoring_poison();
    if (*job) return fail(std::string(kVoiceBusy));
    *job = VoiceJob{VoiceStage::recording, std::move(request_id), std::move(language), nullptr, nullptr, std::nullopt};
    return {};
}

void VoiceRuntime::clear_job(std::string_view request_id) {
    std::optional<VoiceJob> taken;
    {
        auto job = m_job.lock_ignoring_poison();
        if (*job && (*job)->request_id == request_id) taken = std::exchange(*job, std::nullopt);
    }
    end_job(std::move(taken));
}

Result<> VoiceRuntime::cancel_job(std::string_view request_id) {
    std::optional<VoiceJob> taken;
    {
        // A holder that failed midway may have left the job half-changed:
        // the player's cancel then cannot be trusted to have ended it.
        auto job = m_job.lock();
        if (!job) return fail(std::string(kCancelBroken));
        if (**job && (**job)->request_id == request_id) taken = std::exchange(**job, std::nullopt);
    }
    end_job(std::move(taken));
    return {};
}

void VoiceRuntime::take_job() {
    std::optional<VoiceJob> taken;
    {
        taken = std::exchange(*m_job.lock_ignoring_poison(), std::nullopt);
    }
    end_job(std::move(taken));
}

// A job that leaves the slot while its transcription runs stops that run,
// whichever way it left: the run then answers "语音输入已取消。". The stop
// kills the child's group without waiting; the run reaps it.
void VoiceRuntime::end_job(std::optional<VoiceJob> job) {
    if (job && job->stop) job->stop->stop();
}

std::optional<VoiceSettings> VoiceRuntime::cached_settings() const {
    return *m_settings.lock_ignoring_poison();
}

void VoiceRuntime::remember_settings(VoiceSettings settings) {
    *m_settings.lock_ignoring_poison() = settings;
}

std::optional<std::filesystem::path> VoiceRuntime::engine_folder() const {
    return m_engine.lock_ignoring_poison()->folder;
}

Task<Result<>> VoiceRuntime::verify_engine_once(std::filesystem::path folder) {
    if (engine_folder()) co_return Result<>{};
    auto held = co_await m_engine_fill.lock();
    if (engine_folder()) co_return Result<>{};
    auto verified = co_await blocking(m_pool, [&folder] { return verify_engine_folder(folder); });
    if (!verified) co_return verified;
    m_engine.lock_ignoring_poison()->folder = std::move(folder);
    co_return Result<>{};
}

Task<Result<std::shared_ptr<const VoiceActivityEngine>>> VoiceRuntime::detection_engine(std::filesystem::path folder) {
    const auto loaded = [this] { return m_engine.lock_ignoring_poison()->detection; };
    if (auto engine = loaded()) co_return engine;
    auto held = co_await m_engine_fill.lock();
    if (auto engine = loaded()) co_return engine;
    auto engine = co_await blocking(m_pool, [&folder] { return load_vad_engine(folder); });
    if (!engine) co_return engine;
    m_engine.lock_ignoring_poison()->detection = *engine;
    co_return engine;
}

}  // namespace tulv::voice
