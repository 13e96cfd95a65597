// The voice input's engine work, on the development engine built with the
// program (a program that prints figures):
// - one voice-activity chunk (2048 samples) as a share of the 128 ms it
//   stands for: mean and 99th percentile over the spoken test sentence fed
//   again and again, a fresh detector per recording;
// - the transcriber's real-time factor (seconds of work per second of
//   speech) on 5 s and 30 s recordings, the child's start included, best of
//   three;
// - the engine check's hashing rate (reading a 64 MiB file in 64 KiB pieces)
//   against OpenSSL's SHA-256 of the same bytes in memory, best of three.
#include <openssl/evp.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "os/child_process.h"
#include "support/dev_service_components.h"
#include "support/test_helpers.h"
#include "voice/engine_files.h"
#include "voice/transcriber.h"
#include "voice/vad_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv;
using namespace tulv::voice;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kRecordings = 40;

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "voice_bench: %s\n", why.c_str());
    std::exit(1);
}

double best_seconds(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::string wav_file(const std::string& name) { return tulv::testing::read_text(fs::path(TULV_VOICE_AUDIO_DIR) / name); }

std::vector<std::int16_t> samples_of(const std::string& bytes) {
    std::vector<std::int16_t> out((bytes.size() - kWavHeaderBytes) / 2);
    std::memcpy(out.data(), bytes.data() + kWavHeaderBytes, out.size() * 2);
    return out;
}

std::string wav_of(const std::vector<std::int16_t>& samples) {
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put(36 + data, 4);
    b += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(16000, 4), put(32000, 4), put(2, 2), put(16, 2);
    b += "data";
    put(data, 4);
    b.append(reinterpret_cast<const char*>(samples.data()), data);
    return b;
}

// The sentence repeated and padded with silence to exactly `seconds`.
std::string recording_of(double seconds) {
    const auto sentence = samples_of(wav_file("weather.wav"));
    const auto total = static_cast<std::size_t>(seconds * 16000);
    std::vector<std::int16_t> out;
    while (out.size() + sentence.size() <= total) out.insert(out.end(), sentence.begin(), sentence.end());
    out.resize(total, 0);
    return wav_of(out);
}

void voice_activity() {
    const fs::path folder = TULV_VOICE_ENGINE_TREE;
    const auto engine = load_vad_engine(folder);
    if (!engine) give_up(engine.error());
    const auto samples = samples_of(wav_file("weather.wav"));
    std::vector<double> micros;
    for (int recording = 0; recording < kRecordings; ++recording) {
        auto detector = open_vad_detector(folder, *engine);
        if (!detector) give_up(detector.error());
        for (std::size_t at = 0; at + kChunkSamples <= samples.size(); at += kChunkSamples) {
            std::vector<float> chunk(kChunkSamples);
            for (std::size_t i = 0; i < kChunkSamples; ++i) chunk[i] = samples[at + i] / 32768.0f;
            const auto start = Clock::now();
            const auto got = (*detector)->detect(chunk, 120);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!got) give_up(got.error());
        }
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (const double m : micros) sum += m;
    const double mean = sum / static_cast<double>(micros.size());
    const double p99 = micros[micros.size() * 99 / 100];
    std::printf("voice activity: %zu chunks, mean %.1f us (%.3f %% of 128 ms), p99 %.1f us (%.3f %%)\n",
                micros.size(), mean, mean / 1280.0, p99, p99 / 1280.0);
}

void transcription(double seconds) {
    const auto recording = recording_of(seconds);
    asio::io_context io;
    const auto spawner = os::posix_spawner(io.get_executor());
    const auto run = [&] {
        TranscriberRun job{TULV_VOICE_ENGINE_TREE, recording, "en", transcriber_threads(std::thread::hardware_concurrency())};
        auto future = asio::co_spawn(io, run_local_transcriber(*spawner, job, std::make_shared<TranscriberStop>()),
                                     asio::use_future);
        io.restart();
        io.run();
        const auto text = future.get();
        if (!text) give_up(text.error());
    };
    const double took = best_seconds(run);
    std::printf("transcription of %.0f s: %.2f s, real-time factor %.3f\n", seconds, took, took / seconds);
}

void verification() {
    constexpr std::size_t kBytes = 64u << 20;
    std::string bytes(kBytes, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(bytes.data() + i, &x, 8);
    }
    tulv::testing::TempDir dir;
    tulv::testing::write_file(dir / "model.bin", bytes);
    const std::vector<std::pair<std::string, std::string>> list = {{"model.bin", tulv::testing::sha256_hex_of(bytes)}};
    const double ours = best_seconds([&] {
        if (auto checked = verify_runtime_files(dir.path(), list); !checked) give_up(checked.error());
    });
    const double openssl = best_seconds([&] {
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    });
    const double mb = static_cast<double>(kBytes) / 1e6;
    std::printf("verification: %.0f MB/s from the file, OpenSSL SHA-256 in memory %.0f MB/s (%.0f %%)\n", mb / ours,
                mb / openssl, 100.0 * openssl / ours);
}

}  // namespace

// With no argument every figure; else only those named ("activity",
// "transcription", "verification"): a loaded machine takes minutes for the
// 30 s transcription alone.
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto wanted = [&](std::string_view name) {
        return argc < 2 || std::any_of(argv + 1, argv + argc, [&](const char* arg) { return name == arg; });
    };
    if (wanted("activity")) voice_activity();
    if (wanted("transcription")) {
        transcription(5);
        transcription(30);
    }
    if (wanted("verification")) verification();
    return 0;
}
