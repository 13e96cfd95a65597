// A realistic log event for the log benchmarks: a turn record with a URL, a
// bearer header, nested fields and a few hundred bytes of mixed-language text,
// so that cleaning has its usual work to do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace tulv::bench {

inline nlohmann::json realistic_log_data() {
    using nlohmann::json;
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

inline constexpr const char* kSampleRequestId = "0190f5e2-a1b2-7c3d-8e4f-5a6b7c8d9e0f";

// The drop counts the log's writer wrote into the folder's app files.
inline std::uint64_t dropped_log_lines(const std::filesystem::path& dir) {
    std::uint64_t dropped = 0;
    for (const char* name : {"app.jsonl", "app.1.jsonl", "app.2.jsonl", "app.3.jsonl"}) {
        std::FILE* file = std::fopen((dir / name).c_str(), "r");
        if (!file) continue;
        char line[4096];
        while (std::fgets(line, sizeof line, file)) {
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object() && record.value("event", "") == "log_lines_dropped")
                dropped += record["data"].value("count", std::uint64_t{0});
        }
        std::fclose(file);
    }
    return dropped;
}

}  // namespace tulv::bench
