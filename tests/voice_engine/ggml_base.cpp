// The development engine's base library: holds the log callback that the
// other libraries report through.

#include <atomic>

#include "voice/engine_abi.h"

namespace {
std::atomic<tulv_engine_log_fn> g_callback{nullptr};
std::atomic<void*> g_user_data{nullptr};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ggml_log_set(tulv_engine_log_fn callback, void* user_data) {
    g_user_data.store(user_data);
    g_callback.store(callback);
}

__attribute__((visibility("default"))) void ggml_standin_log(int level, const char* text) {
    if (const auto callback = g_callback.load()) callback(level, text, g_user_data.load());
}

}  // extern "C"
