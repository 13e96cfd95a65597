#include "agent/agent_package.h"

#include "base/record_json.h"
#include "base/read_file.h"

namespace tulv::agent {
namespace {

constexpr std::size_t kReceiptLimit = 65'536;

// The component's receipt: only the version of the agent it brings is ours.
struct Receipt {
    std::string dsh;
};
BOOST_DESCRIBE_STRUCT(Receipt, (), (dsh))

bool is_plain_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular && !ec;
}

}  // namespace

std::optional<AgentPackage> package_in(const std::filesystem::path& folder) {
    AgentPackage package{folder / "node", folder / "app/node_modules/@deepseek-ai/dsh/lib/bin.js",
                         folder / "patch.yml", {}};
    for (const auto* file : {&package.node, &package.script, &package.patch})
        if (!is_plain_file(*file)) return std::nullopt;
    const auto text = read_file(folder / "receipt.json", kReceiptLimit);
    if (!text) return std::nullopt;
    auto receipt = record::read_json<Receipt>(*text);
    if (!receipt) return std::nullopt;
    package.dsh = std::move(receipt->dsh);
    return package;
}

}  // namespace tulv::agent
