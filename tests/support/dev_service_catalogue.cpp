#include "dev_service_catalogue.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/read_file.h"

namespace tulv::testing {
namespace {

using Json = nlohmann::json;

Result<Json> read_json(const std::filesystem::path& path) {
    const auto bytes = tulv::read_file(path);
    if (!bytes) return fail("无法读取开发文案：" + path.string());
    Json value = Json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) return fail("开发文案格式不正确：" + path.string());
    return value;
}

}  // namespace

std::filesystem::path catalogue_data_dir() {
    if (const char* source = std::getenv("TULV_SOURCE_DIR"); source && *source)
        return std::filesystem::path(source) / "tests/support/player-i18n";
    return std::filesystem::path(__FILE__).parent_path() / "player-i18n";
}

Result<Json> development_catalogue() {
    const auto dir = catalogue_data_dir();
    const Json index = TRY(read_json(dir / "index.json"));
    Json document = {{"defaultLocale", index.at("defaultLocale")},
                     {"locales", Json::object()},
                     {"messages", Json::object()},
                     {"microphone", Json::object()}};
    for (const auto& code_value : index.at("locales")) {
        const std::string code = code_value.get<std::string>();
        const Json locale = TRY(read_json(dir / (code + ".json")));
        document["locales"][code] = {
            {"tag", locale.at("tag")}, {"direction", locale.at("direction")}, {"name", locale.at("name")}};
        document["messages"][code] = locale.at("messages");
        document["microphone"][code] = locale.at("microphone");
    }
    return document;
}

DevReply serve_player_i18n(const DevRequest&) {
    Result<Json> document;
    try {
        document = development_catalogue();
    } catch (const std::exception& error) {
        document = fail(std::string("开发文案格式不正确：") + error.what());
    }
    if (!document) return DevReply::text(500, document.error());
    return DevReply::json(200, *document);
}

}  // namespace tulv::testing
