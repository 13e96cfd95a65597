#include "voice/vad_engine.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/utf8.h"

namespace tulv::voice {
namespace {

constexpr tulv_vad_params kDetectorParams = {.threads = 1, .use_gpu = false, .gpu_device = 0};

std::string loader_error(std::string_view fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

Result<std::unique_ptr<EngineLibrary>> load_engine_library(const std::filesystem::path& path) {
    // Checked before the load: a link in a library's place could hand the
    // loader any library of the system.
    if (auto file = EngineFile::open(path); !file) return fail("无法加载人声检测引擎：" + file.error());
    (void)dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail("无法加载人声检测引擎：" + loader_error("dlopen failed"));
    return std::make_unique<EngineLibrary>(handle);
}

template <class Fn>
Result<Fn> find_entry(const EngineLibrary& library, const char* name) {
    (void)dlerror();
    void* symbol = dlsym(library.handle(), name);
    if (!symbol) return fail("人声检测引擎接口不匹配：" + loader_error(std::string("dlsym failed: ") + name));
    return reinterpret_cast<Fn>(symbol);
}

// A folder path as the engine takes it: UTF-8 without NUL.
bool engine_path(const std::filesystem::path& path) {
    const auto& text = path.native();
    return utf8::is_valid(text) && text.find('\0') == std::string::npos;
}

Result<> find_detector_entries(VoiceActivityEngine& engine) {
    const auto& whisper = *engine.whisper_library;
    engine.open = TRY(find_entry<tulv_vad_open_fn>(whisper, "whisper_vad_init_from_file_with_params"));
    engine.detect = TRY(find_entry<tulv_vad_detect_fn>(whisper, "whisper_vad_detect_speech_no_reset"));
    engine.count = TRY(find_entry<tulv_vad_count_fn>(whisper, "whisper_vad_n_probs"));
    engine.probabilities = TRY(find_entry<tulv_vad_probs_fn>(whisper, "whisper_vad_probs"));
    engine.reset = TRY(find_entry<tulv_vad_reset_fn>(whisper, "whisper_vad_reset_state"));
    engine.free = TRY(find_entry<tulv_vad_free_fn>(whisper, "whisper_vad_free"));
    return {};
}

}  // namespace

EngineLibrary::~EngineLibrary() {
    if (m_handle) dlclose(m_handle);
}

VoiceDetector::~VoiceDetector() {
    if (m_context) m_engine->free(m_context);
}

extern "C" void vad_log_line(int level, const char* text, void*) {
    if (!text || (level != kEngineLogWarning && level != kEngineLogError)) return;
    std::string line = "Tulv VAD: ";
    const std::string_view raw(text);
    for (std::size_t pos = 0; pos < raw.size();) utf8::append(line, utf8::decode(raw, pos));
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

Result<std::shared_ptr<const VoiceActivityEngine>> load_vad_engine(const std::filesystem::path& folder,
                                                                   const EngineFileNames& names) {
    // Members are set in load order, so a failure part-way releases the
    // libraries loaded so far, the latest first.
    auto engine = std::make_shared<VoiceActivityEngine>();
    engine->base_library = TRY(load_engine_library(folder / names.base_library));
    engine->ggml_library = TRY(load_engine_library(folder / names.ggml_library));
    engine->whisper_library = TRY(load_engine_library(folder / names.whisper_library));

    const auto whisper_log_set = TRY(find_entry<tulv_log_set_fn>(*engine->whisper_library, "whisper_log_set"));
    whisper_log_set(&vad_log_line, nullptr);
    const auto ggml_log_set = TRY(find_entry<tulv_log_set_fn>(*engine->base_library, "ggml_log_set"));
    ggml_log_set(&vad_log_line, nullptr);
    const auto load_backends =
        TRY(find_entry<tulv_backend_load_all_fn>(*engine->ggml_library, "ggml_backend_load_all_from_path"));
    if (!engine_path(folder)) return fail("语音引擎路径无效。");
    load_backends(folder.c_str());
    TRY(find_detector_entries(*engine));
    return std::shared_ptr<const VoiceActivityEngine>(std::move(engine));
}

Result<std::shared_ptr<VoiceDetector>> open_vad_detector(const std::filesystem::path& folder,
                                                        std::shared_ptr<const VoiceActivityEngine> engine,
                                                        const EngineFileNames& names) {
    const auto model = folder / names.vad_model;
    if (!engine_path(model)) return fail("人声模型路径无效。");
    tulv_vad_context* context = engine->open(model.c_str(), kDetectorParams);
    if (!context) return fail("无法初始化本地人声检测。");
    (void)engine->reset(context);
    return std::make_shared<VoiceDetector>(std::move(engine), context);
}

Result<> check_chunk(const std::vector<float>& chunk) {
    if (chunk.size() != kChunkSamples) return fail("人声检测音频格式无效。");
    for (const float sample : chunk)
        if (!std::isfinite(sample) || std::fabs(sample) > 1.0f) return fail("人声检测音频格式无效。");
    return {};
}

Result<std::vector<float>> VoiceDetector::detect(const std::vector<float>& chunk, std::uint32_t max_seconds) {
    // A detection that failed midway may have left the context half-fed.
    auto locked = m_samples_fed.lock();
    if (!locked) return fail("人声检测已中断。");
    auto& fed = *locked;
    *fed += chunk.size();
    if (*fed > std::uint64_t{max_seconds} * kSampleRate + kChunkSamples)
        return fail("人声检测超过录音时长限制。");
    if (!m_engine->detect(m_context, chunk.data(), static_cast<std::int32_t>(chunk.size())))
        return fail("本地人声检测失败，请重新录音。");
    const std::int32_t count = m_engine->count(m_context);
    const float* probabilities = m_engine->probabilities(m_context);
    if (count < 0 || static_cast<std::size_t>(count) != chunk.size() / kWindowSamples || !probabilities)
        return fail("人声检测结果无效。");
    std::vector<float> out(probabilities, probabilities + count);
    for (const float p : out)
        if (!std::isfinite(p) || p < 0.0f || p > 1.0f) return fail("人声检测概率无效。");
    return out;
}

}  // namespace tulv::voice
