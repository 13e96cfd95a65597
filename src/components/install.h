// Installing the optional runtime components: what voice input and the
// computer agent call to get a component's folder, and what the command
// `install_component` and the start-up prefetch run.
//
//   auto folder = co_await components::ensure_component(ctx, ComponentKind::voice);
//   if (!folder) co_return fail(folder.error());  // a sentence for the player
//
// `ensure_component` answers the folder at once when it is complete;
// otherwise it joins the install of that kind that already runs, or runs one:
// the manifest from the account service, the archive downloaded with
// retries and checked against its size, SHA-256 digest and minisign
// signature, extracted into a staging folder within limits, then swapped in
// whole. A failed install leaves the previous folder as it was. Every stage
// is reported to the windows as `component-progress`.
//
// Coroutines on the shared runtime; file work goes to the blocking pool.
// `installed_component_dir` only reads the file system (it blocks briefly:
// not on the main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "components/kind.h"
#include "components/progress.h"
#include "components/state.h"

namespace tulv::components {
struct Context;
}

namespace tulv::components {

inline constexpr std::string_view kNoServiceRoute = "未配置服务线路。";
inline constexpr std::string_view kNoManifestClient = "无法建立网络连接。";
inline constexpr std::size_t kManifestBodyLimit = 65'536;

// The kind's folder when it is complete, else none; never fails.
std::optional<std::filesystem::path> installed_component_dir(Context& ctx, ComponentKind kind);

// The folder, installing the component first when it is not complete.
Task<InstallResult> ensure_component(Context& ctx, ComponentKind kind);

// `refresh` reads the manifest even when the folder is complete, and
// replaces the folder unless its `installed.json` holds the manifest's digest.
enum class Refresh : std::uint8_t { no, yes };
Task<InstallResult> install_component_future(Context& ctx, ComponentKind kind, Refresh refresh);

// Stores the record as the kind's last and sends it to every window.
void emit_component_progress(Context& ctx, const ComponentProgress& progress);

// The swap of a finished staging folder into the component folder: the old
// folder is set aside first and put back when the new one cannot take its
// place. Blocking.
Result<> swap_in(const std::filesystem::path& staging, const std::filesystem::path& folder,
                 const std::filesystem::path& set_aside);

// 32 lower-case hex digits of a fresh random version-4 UUID.
std::string random_uuid_hex();

}  // namespace tulv::components
