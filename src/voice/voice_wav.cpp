#include "voice/voice_wav.h"

namespace tulv::voice {
namespace {

constexpr std::uint32_t kSilenceMagnitude = 32;

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

bool header_fits(std::string_view b) {
    const auto size = b.size();
    return b.substr(0, 4) == "RIFF" && le32(b, 4) == size - 8 && b.substr(8, 8) == "WAVEfmt " && le32(b, 16) == 16 &&
           le16(b, 20) == 1 && le16(b, 22) == 1 && le32(b, 24) == 16000 && le32(b, 28) == 32000 &&
           le16(b, 32) == 2 && le16(b, 34) == 16 && b.substr(36, 4) == "data" && le32(b, 40) == size - 44 &&
           size % 2 == 0;
}

bool silent(std::string_view samples) {
    for (std::size_t at = 0; at + 1 < samples.size(); at += 2) {
        const auto value = static_cast<std::int16_t>(le16(samples, at));
        if (value > static_cast<std::int32_t>(kSilenceMagnitude) || value < -static_cast<std::int32_t>(kSilenceMagnitude))
            return false;
    }
    return true;
}

}  // namespace

std::uint64_t max_recording_bytes(std::uint32_t max_seconds) { return std::uint64_t{max_seconds} * 32000 + 8044; }

Result<double> check_voice_wav(std::string_view bytes, std::uint32_t max_seconds) {
    if (bytes.size() < kWavHeaderBytes + 2 || bytes.size() > max_recording_bytes(max_seconds) || !header_fits(bytes))
        return fail("录音格式无效，请重新录音。");
    if (silent(bytes.substr(kWavHeaderBytes))) return fail("没有听清，请再说一次。");
    return static_cast<double>(le32(bytes, 40)) / 32000.0;
}

}  // namespace tulv::voice
