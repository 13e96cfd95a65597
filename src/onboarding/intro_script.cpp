#include "onboarding/intro_script.h"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/hex.h"

namespace tulv::onboarding::intro {
namespace {

using nlohmann::json;

std::optional<IntroClip> read_clip(const json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto step = item.find("step");
    const auto text = item.find("text");
    const auto reply = item.find("reply");
    if (step == item.end() || !step->is_number_integer() || text == item.end() || !text->is_string() ||
        reply == item.end() || !reply->is_string())
        return std::nullopt;
    const auto value = step->get<std::int64_t>();
    if (value < 0 || value > 255) return std::nullopt;
    IntroClip clip{static_cast<std::uint8_t>(value), text->get<std::string>(), reply->get<std::string>(), {}};
    if (const auto url = item.find("audioUrl"); url != item.end()) {
        if (!url->is_string()) return std::nullopt;
        clip.audio_url = url->get<std::string>();
    }
    return clip;
}

}  // namespace

Result<GatewayIntro> read_gateway_intro(const json& reply) {
    const auto invalid = [] { return fail(std::string(kIntroInvalid)); };
    if (!reply.is_object()) return invalid();
    const auto lines = reply.find("lines");
    const auto ready = reply.find("ready");
    if (lines == reply.end() || !lines->is_array() || ready == reply.end() || !ready->is_boolean()) return invalid();
    GatewayIntro intro{{}, ready->get<bool>()};
    for (const auto& item : *lines) {
        auto clip = read_clip(item);
        if (!clip) return invalid();
        intro.lines.push_back(std::move(*clip));
    }
    return intro;
}

std::string clip_file_name(std::string_view character_id, std::uint8_t step, std::string_view audio_url) {
    const std::string_view address = audio_url.substr(0, audio_url.find('?'));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(address.data(), address.size(), digest.data(), &size, EVP_sha256(), nullptr);
    const std::string key = hex::lower(digest.data(), 8);
    return std::string(character_id) + "-" + std::to_string(step) + "-" + key + ".mp3";
}

}  // namespace tulv::onboarding::intro
