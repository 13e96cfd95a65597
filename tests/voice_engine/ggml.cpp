// The development engine's back-end registry: loads the CPU back end from the
// folder it is given, as the production engine loads its compute back ends.

#include <dlfcn.h>

#include <mutex>
#include <string>

extern "C" void ggml_standin_log(int level, const char* text);

namespace {
std::mutex g_mutex;
void* g_cpu_backend = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) void ggml_backend_load_all_from_path(const char* folder) {
    std::lock_guard lock(g_mutex);
    if (g_cpu_backend || !folder) return;
    const std::string path = std::string(folder) + "/libggml-cpu.so";
    g_cpu_backend = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_cpu_backend) {
        const std::string text = "no CPU back end: " + std::string(dlerror()) + "\n";
        ggml_standin_log(3, text.c_str());
        return;
    }
    using Register = int (*)();
    const auto reg = reinterpret_cast<Register>(dlsym(g_cpu_backend, "ggml_backend_cpu_reg"));
    if (!reg || reg() != 1) ggml_standin_log(3, "the CPU back end did not register\n");
}
