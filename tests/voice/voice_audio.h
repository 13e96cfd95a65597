// The voice tests' sounds, made at build time (16 kHz mono 16-bit WAV): the
// samples as the chat window's recorder hands them over; and WAV files of
// any shape made on the spot.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_helpers.h"

namespace tulv::testing {

inline std::filesystem::path voice_audio(const std::string& name) {
    return std::filesystem::path(TULV_VOICE_AUDIO_DIR) / name;
}

// The file's 16-bit samples from its data chunk on.
inline std::vector<std::int16_t> voice_pcm(const std::string& name) {
    const auto bytes = read_text(voice_audio(name));
    const auto data = bytes.find("data");
    std::vector<std::int16_t> samples;
    for (std::size_t at = data + 8; data != std::string::npos && at + 1 < bytes.size(); at += 2) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.data() + at, 2);
        samples.push_back(value);
    }
    return samples;
}

// The same samples as floats in -1..1.
inline std::vector<float> voice_samples(const std::string& name) {
    std::vector<float> samples;
    for (const auto value : voice_pcm(name)) samples.push_back(static_cast<float>(value) / 32768.0f);
    return samples;
}

inline void put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>(v >> 8);
}
inline void put32(std::string& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v & 0xffff));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

struct WavShape {
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::string_view extra_chunk = {};
};

inline std::string wav(const std::vector<std::int16_t>& samples, const WavShape& shape = {}) {
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    put32(b, static_cast<std::uint32_t>(36 + shape.extra_chunk.size() + data));
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);
    put16(b, shape.channels);
    put32(b, shape.rate);
    put32(b, shape.rate * shape.channels * shape.bits / 8);
    put16(b, static_cast<std::uint16_t>(shape.channels * shape.bits / 8));
    put16(b, shape.bits);
    b += shape.extra_chunk;
    b += "data";
    put32(b, data);
    for (const auto s : samples) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

}  // namespace tulv::testing
