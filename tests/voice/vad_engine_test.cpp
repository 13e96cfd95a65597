#include "voice/vad_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/test_helpers.h"
#include "voice/voice_audio.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using testing::show;

// The probabilities of a whole recording, fed in chunks of 2048 as the chat
// window does (the short last piece is never sent).
std::vector<float> probabilities_of(VoiceDetector& detector, const std::vector<float>& samples) {
    std::vector<float> out;
    for (std::size_t at = 0; at + kChunkSamples <= samples.size(); at += kChunkSamples) {
        const std::vector<float> chunk(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                       samples.begin() + static_cast<std::ptrdiff_t>(at + kChunkSamples));
        const auto got = detector.detect(chunk, 120);
        if (!got) {
            ADD_FAILURE() << got.error();
            break;
        }
        EXPECT_EQ(got->size(), 4u);
        out.insert(out.end(), got->begin(), got->end());
    }
    return out;
}

class VoiceActivity : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(TULV_VOICE_ENGINE_TREE, folder(), fs::copy_options::recursive);
    }
    fs::path folder() const { return dir.path() / "engine"; }
    std::shared_ptr<VoiceDetector> detector() {
        auto engine = load_vad_engine(folder());
        if (!engine) {
            ADD_FAILURE() << engine.error();
            return nullptr;
        }
        auto opened = open_vad_detector(folder(), *engine);
        if (!opened) ADD_FAILURE() << opened.error();
        return opened ? *opened : nullptr;
    }

    testing::TempDir dir;
};

// A sentence framed by a second of silence: speech is found while she talks,
// and the last second reads as silence, so the window can stop on it.
TEST_F(VoiceActivity, FindsSpeechAndTheSilenceAfterIt) {
    auto vad = detector();
    ASSERT_TRUE(vad);
    const auto probabilities = probabilities_of(*vad, testing::voice_samples("weather.wav"));
    ASSERT_GT(probabilities.size(), 40u);
    EXPECT_GE(std::count_if(probabilities.begin(), probabilities.end(), [](float p) { return p >= 0.5f; }), 3);
    // The last second: 31 windows of 32 ms.
    const auto last_second = probabilities.end() - 31;
    EXPECT_TRUE(std::all_of(last_second, probabilities.end(), [](float p) { return p < 0.35f; }));
}

TEST_F(VoiceActivity, SteadyNoiseIsNeverSpeech) {
    auto vad = detector();
    ASSERT_TRUE(vad);
    const auto probabilities = probabilities_of(*vad, testing::voice_samples("pink-noise.wav"));
    ASSERT_GT(probabilities.size(), 100u);
    EXPECT_LT(*std::max_element(probabilities.begin(), probabilities.end()), 0.5f);
}

// At 5 seconds the limit is 82,048 samples: 40 chunks pass, the 41st and
// every later one are refused; a new detector counts from nothing.
TEST_F(VoiceActivity, RefusesChunksPastTheRecordingLength) {
    auto vad = detector();
    ASSERT_TRUE(vad);
    const std::vector<float> quiet(kChunkSamples, 0.0f);
    for (int chunk = 1; chunk <= 40; ++chunk) ASSERT_TRUE(vad->detect(quiet, 5)) << chunk;
    EXPECT_EQ(testing::error_text(vad->detect(quiet, 5)), "人声检测超过录音时长限制。");
    EXPECT_EQ(testing::error_text(vad->detect(quiet, 5)), "人声检测超过录音时长限制。");
    auto next = detector();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->detect(quiet, 5));
}

TEST(VoiceChunk, HoldsExactly2048SamplesWithinOne) {
    struct Case {
        std::string_view label;
        std::size_t size;
        float sample;
        std::string want;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"2048 zeros", 2048, 0.0f, "ok"},
        {"1.0", 2048, 1.0f, "ok"},
        {"-1.0", 2048, -1.0f, "ok"},
        {"2047", 2047, 0.0f, "error: 人声检测音频格式无效。"},
        {"2049", 2049, 0.0f, "error: 人声检测音频格式无效。"},
        {"two chunks", 2 * 2048, 0.0f, "error: 人声检测音频格式无效。"},
        {"two chunks and one sample", 2 * 2048 + 1, 0.0f, "error: 人声检测音频格式无效。"},
        {"empty", 0, 0.0f, "error: 人声检测音频格式无效。"},
        {"1.0000001", 2048, 1.0000001f, "error: 人声检测音频格式无效。"},
        {"-1.5", 2048, -1.5f, "error: 人声检测音频格式无效。"},
        {"infinite", 2048, infinity, "error: 人声检测音频格式无效。"},
        {"NaN", 2048, std::numeric_limits<float>::quiet_NaN(), "error: 人声检测音频格式无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> chunk(c.size, 0.0f);
        if (!chunk.empty()) chunk[chunk.size() / 2] = c.sample;
        EXPECT_EQ(show(check_chunk(chunk)), c.want);
    }
}

// A broken engine is reported by what broke, and a later load with the
// folder mended succeeds: nothing of the failed load stays behind.
TEST_F(VoiceActivity, ReportsABrokenLibraryEntryPointOrModel) {
    struct Case {
        std::string_view label;
        void (*change)(const fs::path& folder);
        std::string want_prefix;
    };
    const Case cases[] = {
        {"garbage library", [](const fs::path& f) { testing::write_file(f / "libwhisper.so", "not a library"); },
         "无法加载人声检测引擎："},
        {"missing library", [](const fs::path& f) { fs::remove(f / "libggml.so"); }, "无法加载人声检测引擎："},
        {"a link in the library's place",
         [](const fs::path& f) {
             fs::rename(f / "libwhisper.so", f / "real.so");
             fs::create_symlink(f / "real.so", f / "libwhisper.so");
         },
         "无法加载人声检测引擎："},
        {"no detector entry points", [](const fs::path& f) { fs::copy_file(f / "libggml-cpu.so", f / "libwhisper.so",
                                                                            fs::copy_options::overwrite_existing); },
         "人声检测引擎接口不匹配："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder());
        SetUp();
        c.change(folder());
        const auto engine = load_vad_engine(folder());
        ASSERT_FALSE(engine);
        EXPECT_TRUE(engine.error().starts_with(c.want_prefix)) << engine.error();
    }
    fs::remove_all(folder());
    SetUp();
    const auto engine = load_vad_engine(folder());
    ASSERT_TRUE(engine) << engine.error();
    testing::write_file(folder() / "ggml-silero-v5.1.2.bin", "broken");
    EXPECT_EQ(testing::error_text(open_vad_detector(folder(), *engine)), "无法初始化本地人声检测。");
    fs::remove(folder() / "ggml-silero-v5.1.2.bin");
    EXPECT_EQ(testing::error_text(open_vad_detector(folder(), *engine)), "无法初始化本地人声检测。");
}

TEST(VoiceEngineLog, PassesWarningsAndErrorsOnly) {
    struct Case {
        int level;
        const char* text;
        std::string want;
    };
    const Case cases[] = {
        {2, "info\n", ""},
        {3, "warn\n", "Tulv VAD: warn\n"},
        {4, "bad \xff byte", "Tulv VAD: bad \xEF\xBF\xBD byte"},
        {4, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ::testing::internal::CaptureStderr();
        vad_log_line(c.level, c.text, nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.want);
    }
}

}  // namespace
}  // namespace tulv::voice
