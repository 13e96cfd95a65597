#include "pet/commands.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/atomic_write.h"
#include "commands/spec.h"
#include "pet/poster.h"
#include "pet/visibility.h"

namespace tulv::pet {
namespace {

using namespace commands;
using Json = nlohmann::json;
namespace w = window_guards;

constexpr std::string_view kPetOnlyPoster = "只有角色窗口可以缓存静帧。";
constexpr std::string_view kBadPoster = "静帧数据无效。";
constexpr std::string_view kPosterNotWritten = "无法写入静帧缓存。";

// The page sends the image as an array of byte values.
std::optional<std::string> poster_bytes(const Json& data) {
    if (!data.is_array() || data.size() > kPosterMaxBytes) return std::nullopt;
    std::string bytes;
    bytes.reserve(data.size());
    for (const auto& value : data) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) return std::nullopt;
        bytes += static_cast<char>(value.get<std::uint64_t>());
    }
    return bytes;
}

Task<Result<>> save_pet_poster(Call call, std::string id, Json data) {
    auto bytes = poster_bytes(data);
    if (!bytes || !check_poster(id, *bytes)) co_return fail(std::string(kBadPoster));
    const auto path = poster_path(call.app.core().data_dir, id).value();
    auto written = co_await write_file_atomic(call.app.runtime().blocking_executor(), path, std::move(*bytes));
    if (!written) co_return fail(std::string(kPosterNotWritten));
    co_return Result<>{};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&save_pet_poster, Arg<"id", std::string>, Arg<"data", Json>>(
        "save_pet_poster", Gate::signed_in_only, windows(w::kPetOnly, kPetOnlyPoster)),
    in_place<&visibility::set_overlay, Arg<"visible", bool>>(
        "set_overlay", Gate::signed_in_only, any_window()),
};
// clang-format on

}  // namespace

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::pet
