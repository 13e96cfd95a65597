#include "update/relaunch.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/read_file.h"

namespace tulv::update {

std::optional<Relaunch> decode_relaunch(std::string_view text) {
    auto value = json_io::parse_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto flag = [&](const char* key) -> std::optional<bool> {
        auto it = value->find(key);
        if (it == value->end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    };
    const auto overlay = flag("overlay");
    const auto game = flag("game");
    const auto chat = flag("chat");
    if (!overlay || !game || !chat) return std::nullopt;
    Relaunch record{*overlay, *game, *chat, std::nullopt};
    if (auto it = value->find("idle"); it != value->end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        record.idle = it->get<std::string>();
    }
    return record;
}

std::optional<Relaunch> read_relaunch(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kRelaunchFile;
    std::optional<Relaunch> record;
    if (const auto text = read_file(path)) record = decode_relaunch(*text);
    // Read once: a later start must not count as resumed again.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return record;
}

}  // namespace tulv::update
