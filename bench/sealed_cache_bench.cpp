// Serving sealed media against the cipher alone: 4 MiB ranged answers of a
// 32 MiB sealed object (in the page cache, read in turn: bytes 0–4 MiB,
// 4–8 MiB, …) through `serve_sealed_object` (stat, read, decrypt in place,
// sniff, headers) against EVP AES-256-CTR over a 4 MiB buffer already in
// memory. The ratio of the two byte rates is what serving costs on top of
// the decryption; it is printed at the end of the run (target: 0.5 or more).
#include <openssl/evp.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "characters/sealed_cache.h"
#include "os/credential_store.h"
#include "shell/stream_route.h"

namespace {

using tulv::shell::kMiB;
constexpr std::size_t kObjectBytes = 32 * kMiB;
constexpr std::size_t kRangeBytes = 4 * kMiB;
constexpr std::size_t kRanges = kObjectBytes / kRangeBytes;
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

// The credential store of a process that already holds its key.
class HeldKey final : public tulv::os::CredentialStore {
public:
    tulv::Result<std::optional<std::string>> read(std::string_view) override { return std::string(64, '5'); }
    tulv::Result<> write(std::string_view, std::string_view) override { return {}; }
    tulv::Result<bool> remove(std::string_view) override { return true; }
};

struct SealedObject {
    SealedObject() {
        dir = std::filesystem::temp_directory_path() / ("tulv-sealed-bench-" + std::to_string(::getpid()));
        std::string plain(kObjectBytes, '\0');
        std::mt19937_64 random(7);
        for (auto& c : plain) c = static_cast<char>(random());
        plain.replace(0, 12, std::string("\0\0\0\x18" "ftypisom", 12));
        cache = std::make_unique<tulv::characters::SealedCache>(dir, &store, std::nullopt);
        if (!tulv::characters::seal_asset(*cache, tulv::characters::SealedKind::objects, kId, std::move(plain)))
            std::abort();
    }
    ~SealedObject() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    HeldKey store;
    std::unique_ptr<tulv::characters::SealedCache> cache;
};

SealedObject& sealed_object() {
    static SealedObject object;
    return object;
}

void BM_ServeSealedRange(benchmark::State& state) {
    auto& object = sealed_object();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = (next++ % kRanges) * kRangeBytes;
        const auto range = "bytes=" + std::to_string(start) + "-" + std::to_string(start + kRangeBytes - 1);
        auto answer = tulv::characters::serve_sealed_object(*object.cache, kId, range);
        if (answer.status != 206 || answer.body.size() != kRangeBytes) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(answer.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRangeBytes));
}
BENCHMARK(BM_ServeSealedRange)->Unit(benchmark::kMicrosecond);

void BM_EvpCtrOnly(benchmark::State& state) {
    std::string buffer(kRangeBytes, 'x');
    unsigned char key[32] = {5};
    unsigned char iv[16] = {1};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
        int written = 0;
        auto* data = reinterpret_cast<unsigned char*>(buffer.data());
        EVP_EncryptUpdate(ctx, data, &written, data, static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRangeBytes));
}
BENCHMARK(BM_EvpCtrOnly)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual and keeps each benchmark's byte rate.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.aggregate_name.empty()) rates[run.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto serve = reporter.rates.find("BM_ServeSealedRange");
    const auto cipher = reporter.rates.find("BM_EvpCtrOnly");
    if (serve != reporter.rates.end() && cipher != reporter.rates.end() && cipher->second > 0)
        std::printf("serve_sealed_object ÷ EVP AES-256-CTR: %.2f (target ≥ 0.5)\n", serve->second / cipher->second);
    return 0;
}
