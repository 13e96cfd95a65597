// The game progress's commands: `game_connect` (the pet and game windows
// start or rejoin the subscription), `game_remembered` (the pet draws the
// saved companion before the stream delivers; a task, since it reads a
// file), `open_game` (the desktop windows open the game window on a page, its
// settings as the pet's menu does), and `creations` (the player's own
// characters, from the service).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/forward.h"

namespace tulv::game {

inline constexpr std::string_view kConnectWindows = "请从人物或游戏窗口连接。";
inline constexpr std::string_view kNoCurrentReadable = "无法读取当前角色。";
inline constexpr std::string_view kChooseFirst = "请先选择陪伴角色。";
inline constexpr std::string_view kOpenFromDesktop = "请从桌面人物打开生活界面。";
inline constexpr std::string_view kUnknownPage = "未知的生活页面。";
inline constexpr std::string_view kUnknownFocus = "未知的生活页面位置。";
// The page a caller that names none gets.
inline constexpr std::string_view kDefaultPage = "her";

// The checks of `open_game` after its window check, in order: the page
// (absent: "her") and the focus. Gives the page to open.
Result<std::string> check_game_page(const std::optional<std::string>& page, const std::optional<std::string>& focus);

std::span<const commands::CommandSpec> command_rows();

}  // namespace tulv::game
