#include "voice/voice_wav.h"

#include <gtest/gtest.h>

#include <sstream>

#include "voice/voice_audio.h"

namespace tulv::voice {
namespace {

using testing::wav;

std::string show_duration(const Result<double>& r) {
    if (!r) return "error: " + r.error();
    std::ostringstream out;
    out << *r;
    return out.str();
}

TEST(VoiceWav, AcceptsOneLayoutWithinItsSizeAndNotSilent) {
    // 5 seconds allow 168,044 bytes: 84,000 samples after the header.
    const std::size_t most_samples = (max_recording_bytes(5) - 44) / 2;
    struct Case {
        std::string_view label;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"one sample of 33", wav({33}), "6.25e-05"},
        {"one sample of 32", wav({32}), "error: 没有听清，请再说一次。"},
        {"one sample of -32", wav({-32}), "error: 没有听清，请再说一次。"},
        {"-32768 is not silent", wav({0, -32768, 0}), "0.0001875"},
        {"the header alone", wav({}), "error: 录音格式无效，请重新录音。"},
        {"exactly the most bytes", wav(std::vector<std::int16_t>(most_samples, 100)), "5.25"},
        {"two bytes more", wav(std::vector<std::int16_t>(most_samples + 1, 100)), "error: 录音格式无效，请重新录音。"},
        {"odd length", wav({100}) + "x", "error: 录音格式无效，请重新录音。"},
        {"stereo", wav({100, 100}, {.channels = 2}), "error: 录音格式无效，请重新录音。"},
        {"44.1 kHz", wav({100}, {.rate = 44100}), "error: 录音格式无效，请重新录音。"},
        {"8-bit", wav({100}, {.bits = 8}), "error: 录音格式无效，请重新录音。"},
        {"extra chunk", wav({100}, {.extra_chunk = std::string_view("LIST\4\0\0\0abcd", 12)}),
         "error: 录音格式无效，请重新录音。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(show_duration(check_voice_wav(c.bytes, 5)), c.want);
    }
}

}  // namespace
}  // namespace tulv::voice
