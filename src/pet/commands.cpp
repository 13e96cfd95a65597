#include "pet/commands.h"

#include <nlohmann/json.hpp>

#include "pet/context.h"
#include "core/core.h"
#include "shell/screen.h"
#include "shell/window_geometry.h"
#include "shell/window_input.h"
#include "shell/windows.h"
#include "core/state.h"
#include "base/atomic_write.h"
#include "commands/spec.h"
#include "pet/dock.h"
#include "pet/hit_test.h"
#include "pet/pet_window.h"
#include "pet/poster.h"
#include "pet/scale.h"
#include "pet/visibility.h"

namespace tulv::pet {
namespace {

using namespace commands;
using Json = nlohmann::json;
namespace w = window_guards;

constexpr std::string_view kPetOnlyPoster = "只有角色窗口可以缓存静帧。";
constexpr std::string_view kBadPoster = "静帧数据无效。";
constexpr std::string_view kPosterNotWritten = "无法写入静帧缓存。";
constexpr std::string_view kPetMissing = "角色窗口不存在。";
constexpr std::string_view kFocusPetOnly = "只有桌面人物窗口可以切换焦点。";
constexpr std::string_view kFocusRefused = "当前人物窗口无法获取焦点。";
constexpr std::string_view kScalePetOnly = "请在桌面人物上调整大小。";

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
    auto& ctx = call.context<pet::Context>();
    auto bytes = poster_bytes(data);
    if (!bytes || !check_poster(id, *bytes)) co_return fail(std::string(kBadPoster));
    const auto path = poster_path(ctx.core.data_dir, id).value();
    auto written = co_await write_file_atomic(ctx.runtime.blocking_executor(), path, std::move(*bytes));
    if (!written) co_return fail(std::string(kPosterNotWritten));
    co_return Result<>{};
}

Result<> set_click_through(const Call& call, bool enabled) { return apply_click_through(call.context<pet::Context>(), enabled); }

Result<> set_pet_focusable(const Call& call, bool focusable) {
    auto& ctx = call.context<pet::Context>();
    const auto state = TRY(core::read_state(ctx.core));
    if (focusable && (state.clickThrough || !state.overlayVisible)) return fail(std::string(kFocusRefused));
    TRY(ctx.shell.input.set_focusable(call.label, focusable));
    if (focusable) TRY(ctx.shell.windows.focus(call.label));
    return {};
}

// The rectangles are read as one JSON value so that their fault is the
// invoke channel's argument error, like any other argument's.
Result<> pet_hit_shape(const Call& call, std::uint32_t width, std::uint32_t height, Json rects) {
    auto read = read_window_rects(rects);
    if (!read) return fail(invalid_args("rects", "pet_hit_shape", read.error()));
    return store_hit_shape(call.context<pet::Context>(), call.label, HitShape{width, height, std::move(*read)});
}

Result<Json> pet_cursor(const Call& call) {
    auto& ctx = call.context<pet::Context>();
    const auto cursor = ctx.shell.screen.cursor_position();
    const double scale = TRY(ctx.shell.geometry.scale_factor(call.label));
    return Json(cursor.x / scale);
}

Result<> drag_pet_command(const Call& call) { return drag_pet(call.context<pet::Context>()); }

Task<Result<>> set_scale(Call call, double scale) { co_return co_await set_pet_scale(&call.context<pet::Context>(), scale); }

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&save_pet_poster, Arg<"id", std::string>, Arg<"data", Json>>(
        "save_pet_poster", Gate::signed_in_only, windows(w::kPetOnly, kPetOnlyPoster)),
    in_place<&set_click_through, Arg<"enabled", bool>>(
        "set_click_through", Gate::signed_in_only, any_window()),
    in_place<&set_pet_focusable, Arg<"focusable", bool>>(
        "set_pet_focusable", Gate::signed_in_only, windows(w::kPetOnly, kFocusPetOnly)),
    in_place<&pet_hit_shape, Arg<"width", std::uint32_t>, Arg<"height", std::uint32_t>, Arg<"rects", Json>>(
        "pet_hit_shape", Gate::signed_in_only, windows(w::kPetChat, w::kPetOrChatWindowOnly)),
    in_place<&pet_cursor>(
        "pet_cursor", Gate::signed_in_only, windows(w::kPetChat, w::kPetOrChatWindowOnly)),
    in_place<&drag_pet_command>(
        "drag_pet", Gate::signed_in_only, windows(w::kPetOnly, kDragPetOnly)),
    as_task<&set_scale, Arg<"scale", double>>(
        "set_scale", Gate::signed_in_only, windows(w::kPetOnly, kScalePetOnly)),
    in_place<&visibility::set_overlay, Arg<"visible", bool>>(
        "set_overlay", Gate::signed_in_only, any_window()),
};
// clang-format on

}  // namespace

Result<> apply_click_through(pet::Context& ctx, bool enabled) {
    const auto labels = ctx.shell.windows.window_labels();
    if (std::find(labels.begin(), labels.end(), kPetLabel) == labels.end()) return fail(std::string(kPetMissing));
    TRY(ctx.shell.input.set_focusable(kPetLabel, false));
    auto changed = core::change_state(ctx.core, [enabled](core::AppSnapshot& s) { s.clickThrough = enabled; });
    if (!changed) return fail(changed.error());
    return {};
}

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::pet
