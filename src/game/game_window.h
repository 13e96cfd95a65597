// The game window: the `game` view of the front end, a large undecorated
// window of the companion's world on one of its pages. `open_game_window`
// is the one way it opens: it builds the window on the page (and focus), or
// brings the existing one forward and tells its view the page through
// `game-page`; while an update installs it brings the update window forward
// instead. Main thread (window work); tasks hop there with
// `open_game_window_from_task`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "shell/loop.h"
#include "shell/pages.h"
#include "shell/windows.h"
#include "shell/update_window.h"

namespace tulv::game {

inline constexpr std::string_view kGameLabel = "game";

// "index.html?view=game&page=<page>" and "&focus=<focus>" when given.
std::string game_window_url(std::string_view page, const std::optional<std::string>& focus);
shell::WindowOptions game_window_options(std::string_view page, const std::optional<std::string>& focus);

Result<> open_game_window(shell::Windows& windows, shell::Pages& pages, const shell::UpdateWindow& update,
                          std::string page, std::optional<std::string> focus);

// The same from a task: the work runs on the main thread, the task waits.
Task<Result<>> open_game_window_from_task(shell::Loop& loop, shell::Windows& windows, shell::Pages& pages,
                                          const shell::UpdateWindow& update, std::string page,
                                          std::optional<std::string> focus);

}  // namespace tulv::game
