// The calls stream's parsing against the shared line splitter alone, on the
// same bytes in the same run: 8 MiB of `call` events with comments between
// them, fed in 16 KiB pieces as a socket hands them over. The ratio of the
// two byte rates is what reading the events costs beyond cutting lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/call_stream.h"
#include "net/event_stream.h"

namespace {

constexpr std::size_t kPiece = 16 * 1024;

const std::string& stream_bytes() {
    static const std::string bytes = [] {
        std::string out;
        for (int i = 0; out.size() < 8 * 1024 * 1024; ++i) {
            out += ": keep-alive\n";
            out += "event: call\ndata: {\"id\":\"c" + std::to_string(i) +
                   "\",\"command\":\"run\",\"input\":{\"command\":\"ls -la /tmp && echo done\"},\"timeoutSeconds\":30}\n\n";
        }
        return out;
    }();
    return bytes;
}

void CallStreamReader(benchmark::State& state) {
    const auto& bytes = stream_bytes();
    std::size_t calls = 0;
    for (auto _ : state) {
        tulv::agent::CallStreamReader reader;
        std::vector<tulv::Result<tulv::agent::Call>> read;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            (void)reader.feed(std::string_view(bytes).substr(at, kPiece), read);
            calls += read.size();
            read.clear();
        }
    }
    benchmark::DoNotOptimize(calls);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(CallStreamReader)->Unit(benchmark::kMillisecond);

void SharedSplitterOnly(benchmark::State& state) {
    const auto& bytes = stream_bytes();
    std::size_t lines = 0;
    for (auto _ : state) {
        tulv::net::event_stream::LineSplitter splitter;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            splitter.feed(std::string_view(bytes).substr(at, kPiece), [&](std::string_view) { ++lines; });
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(SharedSplitterOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
