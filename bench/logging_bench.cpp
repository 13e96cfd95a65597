// Lines per second of the log writer with a realistic event: a turn record
// with a URL, a bearer header, nested fields and a few hundred bytes of text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "log/logger.h"

namespace {

using nlohmann::json;

json realistic_data() {
    return json{
        {"characterId", "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f"},
        {"url", "https://api.tulv.app/api/characters/0190f5e2a1b27c3d8e4f5a6b7c8d9e0f/turns?lang=zh-CN"},
        {"headers", {{"authorization", "Bearer abc.def.ghi"}, {"x-request-id", "0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f"}}},
        {"text", "今天天气不错，我们一起去散步吧。The character answered with a longer line of text that mixes "
                 "languages and punctuation, as replies usually do."},
        {"timings", {{"prepareMs", 12.5}, {"firstByteMs", 340.25}, {"totalMs", 1820.0}}},
        {"replies", json::array({{{"kind", "text"}, {"chars", 42}}, {{"kind", "speech"}, {"chars", 18}}})},
    };
}

void BM_LogEvent(benchmark::State& state) {
    char pattern[] = "/tmp/tulv-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const tulv::log::Logger logger(dir, "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f");
    const json data = realistic_data();
    for (auto _ : state) {
        tulv::log::log_event(logger, tulv::log::LogModule::conversation, tulv::log::LogLevel::info,
                                 "turn_finished", "0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f", data);
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
