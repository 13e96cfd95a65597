#include "components/kind.h"

#include <system_error>

namespace tulv::components {
namespace {

constexpr std::array<std::string_view, 1> kVoiceFiles = {"runtime.json"};
constexpr std::array<std::string_view, 4> kAgentFiles = {"node", "app/node_modules/@deepseek-ai/dsh/lib/bin.js",
                                                         "patch.yml", "receipt.json"};

}  // namespace

std::string_view kind_name(ComponentKind kind) {
    return kind == ComponentKind::voice ? "voice" : "vuravirode";
}

std::optional<ComponentKind> kind_named(std::string_view name) {
    for (const auto kind : kComponentKinds)
        if (kind_name(kind) == name) return kind;
    return std::nullopt;
}

std::span<const std::string_view> required_files(ComponentKind kind) {
    if (kind == ComponentKind::voice) return kVoiceFiles;
    return kAgentFiles;
}

std::filesystem::path components_root(const std::filesystem::path& data_dir) { return data_dir / kComponentsFolder; }

std::filesystem::path component_dir(const std::filesystem::path& data_dir, ComponentKind kind) {
    return components_root(data_dir) / kind_name(kind);
}

bool component_content_complete(const std::filesystem::path& folder, ComponentKind kind) {
    for (const auto file : required_files(kind)) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / file, ec) || ec) return false;
    }
    return true;
}

}  // namespace tulv::components
