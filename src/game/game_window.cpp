#include "game/game_window.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "shell/main_call.h"

namespace tulv::game {
namespace {

// Makes the look-up and the creation one step for callers that overlap.
std::mutex g_game_window_lock;

bool window_exists(const shell::Windows& windows) {
    const auto labels = windows.window_labels();
    return std::find(labels.begin(), labels.end(), kGameLabel) != labels.end();
}

}  // namespace

std::string game_window_url(std::string_view page, const std::optional<std::string>& focus) {
    std::string url = "index.html?view=game&page=" + std::string(page);
    if (focus) url += "&focus=" + *focus;
    return url;
}

shell::WindowOptions game_window_options(std::string_view page, const std::optional<std::string>& focus) {
    shell::WindowOptions options;
    options.label = std::string(kGameLabel);
    options.url = game_window_url(page, focus);
    options.title = "Tulv";
    options.size = {1180, 840};
    options.min_size = shell::LogicalSize{820, 640};
    options.decorations = false;
    options.centred = true;
    options.background = shell::Rgba{23, 25, 31, 255};
    options.autoplay = true;
    // Its close button puts it away, and the player may not open it again
    // for hours: its page, the largest of all, gives back what it held the
    // moment it goes, which only a process of its own does in full (a shared
    // one keeps the page's pictures and scripts in its caches).
    options.ends_when_hidden = true;
    options.own_process = true;
    return options;
}

Result<> open_game_window(shell::Windows& windows, shell::Pages& pages, const shell::UpdateWindow& update,
                          std::string page, std::optional<std::string> focus) {
    if (update.brought_forward()) return {};
    std::lock_guard lock(g_game_window_lock);
    if (!window_exists(windows)) return windows.create_window(game_window_options(page, focus));
    TRY(windows.show(kGameLabel));
    TRY(windows.unminimize(kGameLabel));
    pages.emit_to(std::string(kGameLabel), "game-page",
                  nlohmann::json{{"focus", focus ? nlohmann::json(*focus) : nlohmann::json(nullptr)}, {"page", page}}
                      .dump());
    return windows.focus(kGameLabel);
}

Task<Result<>> open_game_window_from_task(shell::Loop& loop, shell::Windows& windows, shell::Pages& pages,
                                          const shell::UpdateWindow& update, std::string page,
                                          std::optional<std::string> focus) {
    std::function<Result<>()> work = [&windows, &pages, &update, page = std::move(page), focus = std::move(focus)] {
        return open_game_window(windows, pages, update, page, focus);
    };
    co_return co_await shell::call_on_main(loop, std::move(work));
}

}  // namespace tulv::game
