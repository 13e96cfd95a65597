// What the log uploader's pending file costs a pass.
//
// BM_MergeFullPendingFile: the first pass's merge of a pending file at its
// 1 MiB bound (records of about 500 bytes, as warnings with a few fields
// and a message come out) into an empty queue: the file is read, every line
// parsed and the queue's 2,000 records taken and held.
//
// BM_SettleBatchOfFullFile: one delivered batch of 200 file records leaving
// the full file (read, parse, rewrite through the atomic write).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/atomic_write.h"
#include "diagnostics/log_upload.h"
#include "log/logger.h"
#include "log/upload.h"

namespace {

using namespace tulv;
using diagnostics::log_upload::PendingFile;
using diagnostics::log_upload::Record;

Record record(int i) {
    return {{"category", "conversation"},
            {"event", "reply_stream_failed"},
            {"fields", {{"attempt", 2}, {"i", i}, {"route", "primary"}, {"status", 502}}},
            {"level", "warning"},
            {"msg", std::string(360, 'm')},
            {"time", "2026-12-18T08:00:00.123Z"}};
}

struct Folder {
    Folder() : root(std::filesystem::temp_directory_path() / ("tulv-pending-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root);
        // Full: whole lines up to the bound.
        std::string text;
        for (int i = 0;; ++i) {
            const auto line = record(i).dump() + "\n";
            if (text.size() + line.size() > diagnostics::log_upload::kPendingLimit) break;
            text += line;
            ++lines;
        }
        content = std::move(text);
        logger.emplace(log::init_logger(root));
    }
    ~Folder() { std::filesystem::remove_all(root); }
    void refill() const {
        std::filesystem::create_directories(diagnostics::log_upload::pending_logs_path(root).parent_path());
        (void)atomic_write_file(diagnostics::log_upload::pending_logs_path(root), content);
    }

    std::filesystem::path root;
    std::string content;
    int lines = 0;
    std::optional<log::Logger> logger;
};

void clear_queue() {
    auto queue = log::upload::upload_queue_lock();
    queue->records.clear();
    queue->pending_loaded = false;
}

void BM_MergeFullPendingFile(benchmark::State& state) {
    Folder folder;
    folder.refill();
    for (auto _ : state) {
        state.PauseTiming();
        clear_queue();
        PendingFile pending(folder.root, *folder.logger);
        state.ResumeTiming();
        pending.merge_into_queue();
        benchmark::DoNotOptimize(log::upload::upload_queue_lock()->records.size());
    }
    state.counters["lines"] = folder.lines;
    state.counters["bytes"] = static_cast<double>(folder.content.size());
    clear_queue();
}
BENCHMARK(BM_MergeFullPendingFile)->Unit(benchmark::kMillisecond);

void BM_SettleBatchOfFullFile(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        clear_queue();
        folder.refill();
        PendingFile pending(folder.root, *folder.logger);
        pending.merge_into_queue();
        std::vector<Record> batch;
        {
            auto queue = log::upload::upload_queue_lock();
            for (std::size_t i = 0; i < diagnostics::log_upload::kBatchLimit; ++i) batch.push_back(queue->records[i]);
        }
        state.ResumeTiming();
        pending.settle(batch);
    }
    clear_queue();
}
BENCHMARK(BM_SettleBatchOfFullFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
