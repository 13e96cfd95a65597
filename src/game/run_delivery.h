// What the character handed over at the end of a task run, opened from the
// pet's card (`open_delivery`): the run's page is fetched from the account
// service, kept under `work/deliveries` (folder 0700, file 0600, replaced by
// a later fetch of the same run, never read again here) and opened with the
// desktop's default handler for its file. The command does not wait for the
// browser. A task on the shared runtime: the download waits on the
// network, the file steps on the blocking pool, the launch on the main
// thread; two clicks on one card both replace the same file atomically.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::game::run_delivery {

inline constexpr std::string_view kPetOnly = "请在人物窗口点小卡。";
inline constexpr std::string_view kBadRun = "运行 Id 无效。";
inline constexpr std::string_view kNotFetched = "没取到她交出来的东西。";
inline constexpr std::string_view kNotSaved = "无法保存她交出来的东西。";
inline constexpr std::string_view kNoBrowser = "无法打开系统默认浏览器。";
inline constexpr std::size_t kDeliveryLimit = 8'388'608;

// "没取到她交出来的东西（HTTP {status}）。"
std::string refused_text(unsigned status);

// `work/deliveries/{run}.html` under the data folder.
std::filesystem::path delivery_file(const std::filesystem::path& data_dir, std::string_view run);

Task<Result<>> open_delivery(commands::Call call, std::string run);

}  // namespace tulv::game::run_delivery
