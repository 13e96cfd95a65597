#include "dev_service_persona.h"

#include <cstdint>
#include <string>

#include "base/text.h"
#include "dev_service_characters.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes.substr(0, 4)) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// The text of the first tEXt chunk ("keyword\0text"), or none.
std::optional<std::string> png_text(std::string_view card) {
    if (!card.starts_with(kPngSignature)) return std::nullopt;
    std::size_t at = kPngSignature.size();
    while (card.size() - at >= 12) {
        const std::uint32_t length = big_endian(card.substr(at, 4));
        const auto type = card.substr(at + 4, 4);
        if (length > card.size() - at - 12) return std::nullopt;
        const auto data = card.substr(at + 8, length);
        if (type == "tEXt") {
            const auto split = data.find('\0');
            if (split == std::string_view::npos) return std::nullopt;
            return std::string(data.substr(split + 1));
        }
        if (type == "IEND") return std::nullopt;
        at += 12 + length;
    }
    return std::nullopt;
}

json draft(std::string speech, std::string notes) {
    return json{{"truncated", json::array()},
                {"custom",
                 {{"speech", std::move(speech)},
                  {"examples", json::array({{{"user", "早"}, {"her", "早呀"}}})},
                  {"notes", std::move(notes)}}}};
}

}  // namespace

std::optional<json> dev_persona_draft(std::string_view card) {
    if (const auto text = png_text(card)) return draft("轻声细语，句尾常带“呀”。", "图片卡：" + *text);
    const auto value = json::parse(card, nullptr, false);
    if (value.is_object()) return draft("说话干脆利落。", "JSON 卡：" + value.value("name", std::string()));
    return std::nullopt;
}

void add_persona_endpoints(DevService& service) {
    for (const std::string_view id : {kDevRain, kDevAsh, kDevStar}) {
        service.route("POST", "/api/characters/" + std::string(id) + "/persona/import", [](const DevRequest& request) {
            if (request.bearer().empty()) return DevReply::error(401, "session_invalid");
            const auto body = request.json_body();
            if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("data") ||
                !body["data"].is_string())
                return DevReply::error(422, "invalid_request");
            const auto bytes = text::decode_base64(body["data"].get_ref<const std::string&>());
            if (!bytes) return DevReply::error(422, "invalid_request");
            auto made = dev_persona_draft(*bytes);
            if (!made) return DevReply::error(422, "unknown_card");
            (*made)["name"] = body["name"];
            return DevReply::json(200, std::move(*made));
        });
    }
}

}  // namespace tulv::testing
