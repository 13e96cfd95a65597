// The voice input's shared record, one per process: the last good voice
// settings, the verified engine folder, the loaded voice-activity engine and
// the one open voice input (its job). Every voice command of the chat window
// works through it; the chat window's close and the exit take the job away.
//
// Threads: any. The job lock is held for short sections only, never across a
// wait; the engine folder and the engine are each filled by one task at a
// time (the others wait for it), and a failed fill leaves them empty so the
// next caller tries afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/async.h"
#include "base/async_lock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "os/child_process.h"
#include "voice/transcriber.h"
#include "voice/vad_engine.h"
#include "voice/voice_settings.h"

namespace tulv::voice {

inline constexpr std::string_view kVoiceWindowRefused = "请从聊天窗口使用语音输入。";
inline constexpr std::string_view kBadVoiceRequest = "录音请求无效。";
inline constexpr std::string_view kVoiceCancelled = "语音输入已取消。";
inline constexpr std::string_view kVoiceBusy = "上一段语音尚未结束，请稍等。";
inline constexpr std::string_view kCancelBroken = "无法取消语音输入。";
inline constexpr std::string_view kJobUnreadable = "无法读取语音状态。";
inline constexpr std::string_view kEngineNotReady = "语音引擎尚未准备。";

enum class VoiceStage { recording, transcribing };

// The one open voice input.
struct VoiceJob {
    VoiceStage stage = VoiceStage::recording;
    // The opening call's request id; later calls must present the same bytes.
    std::string request_id;
    // The transcriber's language, read from the player locale at the opening.
    std::string language;
    // While transcribing: stops the run and, through the child it holds,
    // kills the transcriber's group. Never a bare process id, which the
    // system may give to another process once the child was reaped.
    std::shared_ptr<TranscriberStop> stop;
    std::shared_ptr<VoiceDetector> detector;
    std::optional<VoiceSettings> limits;
};

// "请从聊天窗口使用语音输入。" for any window but the chat window, then
// "录音请求无效。" unless the id is 32 hexadecimal digits.
Result<> require_chat_window_voice(std::string_view label, std::string_view request_id);

class VoiceRuntime {
public:
    VoiceRuntime(Executor executor, Executor pool);
    ~VoiceRuntime();
    VoiceRuntime(const VoiceRuntime&) = delete;
    VoiceRuntime& operator=(const VoiceRuntime&) = delete;

    // ---- The job ----

    // Runs `f` on the job slot under the job lock; `f` must not wait.
    template <class F>
    auto with_job(F&& f) {
        auto job = m_job.lock_ignoring_poison();
        return std::forward<F>(f)(*job);
    }

    // As `with_job`, for a reader that answers a Result: "无法读取语音状态。"
    // when a holder that failed midway left the job lock broken, so that
    // nothing is decided on a half-changed job.
    template <class F>
    auto read_job(F&& f) -> std::invoke_result_t<F, std::optional<VoiceJob>&> {
        auto job = m_job.lock();
        if (!job) return fail(std::string(kJobUnreadable));
        return std::forward<F>(f)(**job);
    }

    // Opens a job in `recording`, or "上一段语音尚未结束，请稍等。" while any is open.
    Result<> open_job(std::string request_id, std::string language);
    // Removes the job of this request id in any stage; a running
    // transcription is stopped. Nothing happens for another request's job.
    void clear_job(std::string_view request_id);
    // The player's cancel: as `clear_job`, but "无法取消语音输入。" when the
    // job lock was left broken.
    Result<> cancel_job(std::string_view request_id);
    // Removes any job and stops its transcription: the transcriber's group
    // is killed at once and the running task reaps it. Never waits.
    void take_job();

    // ---- The settings copy (memory only) ----

    std::optional<VoiceSettings> cached_settings() const;
    void remember_settings(VoiceSettings settings);

    // ---- The engine ----

    // The verified engine folder, once verified.
    std::optional<std::filesystem::path> engine_folder() const;
    // Verifies the folder on the pool unless a folder is already verified
    // (then that one stays); the verification's text on failure.
    Task<Result<>> verify_engine_once(std::filesystem::path folder);
    // The voice-activity engine, loaded once from the verified folder.
    Task<Result<std::shared_ptr<const VoiceActivityEngine>>> detection_engine(std::filesystem::path folder);

    Executor pool() const { return m_pool; }
    os::ChildSpawner& spawner() { return *m_spawner; }
    // Tests run the transcriber through a spawner of their own.
    void set_spawner(std::unique_ptr<os::ChildSpawner> spawner) { m_spawner = std::move(spawner); }

private:
    // Takes the job out under the lock and stops it outside.
    void end_job(std::optional<VoiceJob> job);

    Executor m_pool;
    std::unique_ptr<os::ChildSpawner> m_spawner;

    mutable Guarded<std::optional<VoiceSettings>> m_settings;

    struct Engine {
        std::optional<std::filesystem::path> folder;
        std::shared_ptr<const VoiceActivityEngine> detection;
    };
    mutable Guarded<Engine> m_engine;
    AsyncLock m_engine_fill;

    Guarded<std::optional<VoiceJob>> m_job;
};

}  // namespace tulv::voice
