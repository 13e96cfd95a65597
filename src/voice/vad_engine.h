// The voice-activity engine inside the process: the engine's three libraries,
// loaded once by full path from the verified engine folder, and one detector
// per voice input over the engine's voice-activity model. A detection takes
// one chunk of 2048 samples (128 ms at 16 kHz) and gives one speech
// probability per 512 samples.
//
// Loading, opening a detector and detecting block: run them on the blocking
// pool. A detector serialises its callers by its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "voice/engine_abi.h"
#include "voice/engine_files.h"

namespace tulv::voice {

inline constexpr std::size_t kChunkSamples = 2048;
inline constexpr std::size_t kWindowSamples = 512;
inline constexpr std::uint64_t kSampleRate = 16000;

// A library loaded by this program; closed when the last holder lets go.
class EngineLibrary {
public:
    explicit EngineLibrary(void* handle) : m_handle(handle) {}
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;
    void* handle() const { return m_handle; }

private:
    void* m_handle;
};

// The engine's entry points and its libraries. Members are destroyed in
// reverse order: the whisper library goes first, the base library last.
struct VoiceActivityEngine {
    std::unique_ptr<EngineLibrary> base_library;
    std::unique_ptr<EngineLibrary> ggml_library;
    std::unique_ptr<EngineLibrary> whisper_library;
    tulv_vad_open_fn open = nullptr;
    tulv_vad_detect_fn detect = nullptr;
    tulv_vad_count_fn count = nullptr;
    tulv_vad_probs_fn probabilities = nullptr;
    tulv_vad_reset_fn reset = nullptr;
    tulv_vad_free_fn free = nullptr;
};

// One voice input's detector; its context is freed when the last handle goes.
class VoiceDetector {
public:
    VoiceDetector(std::shared_ptr<const VoiceActivityEngine> engine, tulv_vad_context* context)
        : m_engine(std::move(engine)), m_context(context) {}
    ~VoiceDetector();
    VoiceDetector(const VoiceDetector&) = delete;
    VoiceDetector& operator=(const VoiceDetector&) = delete;

    // One chunk's probabilities. Every chunk counts towards the recording's
    // length, a refused one too: once more than `max_seconds` × 16,000 + 2048
    // samples came, every further chunk is refused. "人声检测已中断。" once a
    // detection failed midway.
    Result<std::vector<float>> detect(const std::vector<float>& chunk, std::uint32_t max_seconds);

private:
    std::shared_ptr<const VoiceActivityEngine> m_engine;
    tulv_vad_context* m_context;
    // Held for a whole detection, so it also serialises the callers' use of
    // the context.
    Guarded<std::uint64_t> m_samples_fed;
};

// Loads the base, ggml and whisper libraries from the folder (each a regular
// file, never through a symbolic link), sets the engine's log callbacks,
// loads the compute back ends from the folder and finds the entry points.
Result<std::shared_ptr<const VoiceActivityEngine>> load_vad_engine(const std::filesystem::path& folder,
                                                                   const EngineFileNames& names = kEngineFiles);

// Opens a detector on the folder's voice-activity model, freshly reset.
Result<std::shared_ptr<VoiceDetector>> open_vad_detector(const std::filesystem::path& folder,
                                                        std::shared_ptr<const VoiceActivityEngine> engine,
                                                        const EngineFileNames& names = kEngineFiles);

// "人声检测音频格式无效。" unless the chunk holds 2048 finite samples within ±1.
Result<> check_chunk(const std::vector<float>& chunk);

// The engine's log callback: warnings and errors go to standard error after
// "Tulv VAD: ", the rest is dropped.
extern "C" void vad_log_line(int level, const char* text, void* user_data);

}  // namespace tulv::voice
