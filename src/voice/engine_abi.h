#pragma once

// The C entry points of the voice engine's libraries, as this program calls
// them after loading the libraries at run time. Only plain C types cross the
// boundary; the detector context stays opaque.

#include <cstdint>

extern "C" {

struct tulv_vad_context;

// Passed by value when a detector opens; the layout is the engine's.
struct tulv_vad_params {
    std::int32_t threads;
    bool use_gpu;
    std::int32_t gpu_device;
};

// The engine's log levels that reach the program's standard error.
inline constexpr int kEngineLogWarning = 3;
inline constexpr int kEngineLogError = 4;

using tulv_engine_log_fn = void (*)(int level, const char* text, void* user_data);
using tulv_log_set_fn = void (*)(tulv_engine_log_fn callback, void* user_data);
using tulv_backend_load_all_fn = void (*)(const char* folder);
using tulv_vad_open_fn = tulv_vad_context* (*)(const char* model_path, tulv_vad_params params);
using tulv_vad_reset_fn = bool (*)(tulv_vad_context* context);
using tulv_vad_detect_fn = bool (*)(tulv_vad_context* context, const float* samples, std::int32_t count);
using tulv_vad_count_fn = std::int32_t (*)(tulv_vad_context* context);
using tulv_vad_probs_fn = float* (*)(tulv_vad_context* context);
using tulv_vad_free_fn = void (*)(tulv_vad_context* context);

}  // extern "C"
