// The development engine's voice-activity detector: WebRTC's detector decides
// every 10 ms frame; each window of 512 samples (32 ms) gets the share of the
// frames that ended inside it and were voiced as its probability. The
// context keeps the frame that a chunk left unfinished, so a recording cut
// into chunks is judged as one stream.
//
// WebRTC's detector alone calls steady broadband noise (a fan, pink noise)
// speech from the first frame on. Speech comes in syllables that rise well
// above the quietest moments around them, so a frame counts as voiced only
// when it also stands 12 dB above the quietest frame of the last 1.5 s (the
// first frame's level until there is history).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "voice/engine_abi.h"

extern "C" {
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create();
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int rate, const std::int16_t* frame, std::size_t length);
}

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kFrame = 160;
constexpr std::int32_t kWindow = 512;
constexpr std::string_view kModelMagic = "tulv-vad 1";
constexpr std::size_t kFloorFrames = 150;
constexpr double kAboveFloor = 16.0;       // 12 dB in energy
constexpr double kQuietestEnergy = 100.0;  // about -70 dBFS: below it nothing is speech

std::atomic<tulv_engine_log_fn> g_callback{nullptr};
std::atomic<void*> g_user_data{nullptr};

void log_line(int level, const std::string& text) {
    const auto line = text + "\n";
    if (const auto callback = g_callback.load()) callback(level, line.c_str(), g_user_data.load());
}

// The model file names the detector's aggressiveness (0 to 3).
int read_mode(const char* path) {
    std::ifstream in(path ? path : "");
    std::string magic;
    std::string key;
    int mode = -1;
    if (!std::getline(in, magic) || magic != kModelMagic) return -1;
    if (!(in >> key >> mode) || key != "mode" || mode < 0 || mode > 3) return -1;
    return mode;
}

}  // namespace

struct tulv_vad_context {
    WebRtcVadInst* vad = nullptr;
    int mode = 0;
    std::vector<std::int16_t> pending;
    std::deque<double> energies;
    std::vector<float> probabilities;
    float last = 0.0f;
};

namespace {

double mean_square(const std::vector<std::int16_t>& frame) {
    double sum = 0.0;
    for (const auto sample : frame) sum += static_cast<double>(sample) * sample;
    return sum / static_cast<double>(frame.size());
}

// 1 voiced, 0 not, -1 the detector failed. Consumes the pending frame.
int decide_frame(tulv_vad_context& context) {
    const int decision = WebRtcVad_Process(context.vad, kRate, context.pending.data(), kFrame);
    const double energy = mean_square(context.pending);
    context.pending.clear();
    if (decision < 0) return -1;
    const double floor =
        context.energies.empty() ? energy : *std::min_element(context.energies.begin(), context.energies.end());
    context.energies.push_back(energy);
    if (context.energies.size() > kFloorFrames) context.energies.pop_front();
    return decision == 1 && energy > kQuietestEnergy && energy > kAboveFloor * floor ? 1 : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void whisper_log_set(tulv_engine_log_fn callback, void* user_data) {
    g_user_data.store(user_data);
    g_callback.store(callback);
}

__attribute__((visibility("default"))) tulv_vad_context* whisper_vad_init_from_file_with_params(
    const char* model_path, tulv_vad_params params) {
    const int mode = read_mode(model_path);
    if (mode < 0) {
        log_line(kEngineLogError, std::string("cannot read the voice-activity model ") + (model_path ? model_path : ""));
        return nullptr;
    }
    if (params.use_gpu) log_line(kEngineLogWarning, "no graphics processor: running on the CPU");
    auto* context = new tulv_vad_context;
    context->vad = WebRtcVad_Create();
    context->mode = mode;
    if (!context->vad || WebRtcVad_Init(context->vad) != 0 || WebRtcVad_set_mode(context->vad, mode) != 0) {
        if (context->vad) WebRtcVad_Free(context->vad);
        delete context;
        log_line(kEngineLogError, "cannot start the voice-activity detector");
        return nullptr;
    }
    return context;
}

__attribute__((visibility("default"))) bool whisper_vad_reset_state(tulv_vad_context* context) {
    if (!context) return false;
    context->pending.clear();
    context->energies.clear();
    context->probabilities.clear();
    context->last = 0.0f;
    return WebRtcVad_Init(context->vad) == 0 && WebRtcVad_set_mode(context->vad, context->mode) == 0;
}

__attribute__((visibility("default"))) bool whisper_vad_detect_speech_no_reset(tulv_vad_context* context,
                                                                                const float* samples,
                                                                                std::int32_t count) {
    if (!context || !samples || count <= 0 || count % kWindow != 0) return false;
    context->probabilities.clear();
    for (std::int32_t start = 0; start < count; start += kWindow) {
        int frames = 0;
        int voiced = 0;
        for (std::int32_t i = start; i < start + kWindow; ++i) {
            const float sample = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
            context->pending.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0f)));
            if (context->pending.size() < kFrame) continue;
            const int decision = decide_frame(*context);
            if (decision < 0) return false;
            ++frames;
            voiced += decision;
        }
        if (frames > 0) context->last = static_cast<float>(voiced) / static_cast<float>(frames);
        context->probabilities.push_back(context->last);
    }
    return true;
}

__attribute__((visibility("default"))) std::int32_t whisper_vad_n_probs(tulv_vad_context* context) {
    return context ? static_cast<std::int32_t>(context->probabilities.size()) : 0;
}

__attribute__((visibility("default"))) float* whisper_vad_probs(tulv_vad_context* context) {
    return context && !context->probabilities.empty() ? context->probabilities.data() : nullptr;
}

__attribute__((visibility("default"))) void whisper_vad_free(tulv_vad_context* context) {
    if (!context) return;
    WebRtcVad_Free(context->vad);
    delete context;
}

}  // extern "C"
