// The built-in agent's report cut on a transcript at its limit: 64 MiB of
// tool-call lines ending in 10,000 message-chunk lines, which the cut walks
// back over at every report. Measured against one copy of that transcript,
// the least a report of the whole of it would cost.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/acp_exchange.h"

namespace {

const std::string& transcript() {
    static const std::string text = [] {
        const std::string other =
            R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"sessionUpdate":"tool_call","title":")" +
            std::string(900, 'x') + "\"}}}\n";
        const std::string chunk =
            R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"content":{"text":"a few words of the answer","type":"text"},"sessionUpdate":"agent_message_chunk"}}})"
            "\n";
        std::string out;
        const std::size_t chunks = 10'000 * chunk.size();
        out.reserve(64 * 1024 * 1024 + other.size());
        while (out.size() + chunks < 64 * 1024 * 1024) out += other;
        for (int i = 0; i < 10'000; ++i) out += chunk;
        return out;
    }();
    return text;
}

void BM_ReportCut(benchmark::State& state) {
    const auto& text = transcript();
    for (auto _ : state) benchmark::DoNotOptimize(tulv::agent::report_cut(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReportCut)->Unit(benchmark::kMicrosecond);

void BM_TranscriptCopy(benchmark::State& state) {
    const auto& text = transcript();
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TranscriptCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
