#include "app/program_update.h"

#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "app/contexts.h"
#include "app/first_start.h"
#include "tray/context.h"
#include "tray/tray_sync.h"
#include "base/identity.h"
#include "components/components.h"
#include "components/context.h"
#include "components/program_switch.h"
#include "components/switch_record.h"
#include "os/away.h"
#include "os/xdg_base.h"
#include "base/runtime.h"
#include "components/update_flow.h"
#include "components/update_window.h"
#include "agent/computer.h"
#include "capture/capture.h"
#include "capture/session.h"
#include "characters/entrance.h"
#include "characters/entrance_state.h"
#include "conversation/conversation.h"
#include "drops/drops.h"
#include "film/film.h"
#include "game/context.h"
#include "core/core.h"
#include "core/state.h"
#include "log/logger.h"
#include "pet/pet_window.h"
#include "pet/visibility.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

using components::kUpdateLabel;

std::string machine_name() {
    struct utsname names {};
    if (::uname(&names) != 0) return "x86_64";
    return names.machine;
}

void log_update_failed(App& app, const std::string& error) {
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::warn, "update_failed", std::nullopt,
                   nlohmann::json{{"error", error}});
}

// The window of the entrance under way, if one is.
std::optional<std::string> running_entrance_window(App& app) {
    auto current = app.entrance().current().lock();
    if (!current || !**current) return std::nullopt;
    return characters::entrance::entrance_label((**current)->id);
}

// On the main thread. The windows with an ending of their own go that way
// first: the entrance ends (the pet is no longer held), the film forgets
// what it shows, the screenshot tool drops its session. Every other window
// but the update window then goes (the pet is only hidden). Those are
// destroyed, not asked to close: a close request runs the window's own
// ending (the login window's ends the program), and nothing may end before
// the update. The entrance's and the film's windows were asked to close
// already.
Result<> enter_forced_mode(App& app) {
    auto& shell = app.shell();
    auto& contexts = app.contexts();
    const auto entrance = running_entrance_window(app);
    characters::entrance::end_entrance(*contexts.characters);
    film::close_film(*contexts.film);
    capture::close_capture_window(*contexts.capture);
    for (const auto& label : shell.window_labels()) {
        if (label == kUpdateLabel || label == film::kFilmLabel || label == entrance) continue;
        if (label == pet::kPetLabel) {
            if (auto hidden = shell.hide(label); !hidden) log_update_failed(app, hidden.error());
            continue;
        }
        if (auto closed = shell.destroy(label); !closed)
            log_update_failed(app, "关闭窗口 " + label + " 失败：" + closed.error());
    }
    pet::visibility::note_put_away_for_update(*contexts.pet);
    return components::open_update_window(shell);
}

// She stops speaking first: no reply plays on into the update. The queue's
// lock is taken here, on the update's task, never around window work; the
// windows then change on the main thread, and its answer is awaited.
Task<Result<>> forced_windows(App& app) {
    if (auto replies = app.contexts().game->reply_queue.hold_replies(true)) (void)replies->cancel();
    auto opened = std::make_shared<Result<>>();
    auto enter = [&app, opened] { *opened = enter_forced_mode(app); };
    if (!co_await shell::run_on_main(app.shell(), enter)) co_return fail("界面没有回应。");
    co_return *opened;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The restart conditions the subsystems above the components own, in the
// order they are asked; each takes its own lock briefly, one at a time. A
// lock that is broken counts as busy: a restart must not guess.
std::optional<std::string> busy_elsewhere(App& app) {
    {
        // A follow-up still being made is for a pet that shows: behind a
        // hidden pet it holds nothing back (once made, it waits in the
        // queue, which does). Read before the queue is held: one lock at a
        // time.
        const auto state = core::read_state(app.core());
        const bool pet_shows = !state || state->overlayVisible;
        const auto replies = app.contexts().game->reply_queue.hold_replies(false);
        if (!replies || (pet_shows ? replies->under_way() : replies->speaking())) return "speaking";
    }
    {
        auto run = app.computer().current.lock();
        if (!run || **run) return "computer run";
    }
    {
        auto fields = app.drops().lock();
        if (!fields->transfers.empty() || !fields->sessions.empty()) return "transfer";
    }
    {
        auto session = app.capture().session.lock();
        if (!session || **session) return "capture";
    }
    auto& intent = app.conversation().intent();
    {
        auto pending = intent.pending.lock();
        if (!pending || ((*pending)->draft && !blank(*(*pending)->draft))) return "unsent text";
    }
    auto unsent = intent.unsent.lock();
    if (!unsent || !blank(**unsent)) return "unsent text";
    return std::nullopt;
}

// Each step reaches its owner's record at the call: the components are made
// before the tray, the computer and the windows the steps touch.
class ProgramUpdateSteps final : public components::UpdateSteps {
public:
    explicit ProgramUpdateSteps(App& app) : m_app(app) {}

    Task<Result<>> forced_windows() override { return app::forced_windows(m_app); }
    void refresh_tray() override {
        if (auto& tray = m_app.tray_state(); tray.icon_up.load()) tray.update_waiting.store(true);
        tray::post_tray_sync(*m_app.contexts().tray);
    }
    std::optional<std::string> busy() override { return busy_elsewhere(m_app); }
    std::optional<std::string> away(std::chrono::seconds limit) override {
        // No away test on this platform: the player counts as present.
        auto* away = m_app.platform().away;
        return away ? away->away_reason(limit) : std::nullopt;
    }
    void request_exit() override {
        m_app.shell().post_to_main([&app = m_app] { app.shell().quit(); });
    }
    Task<void> sleep(std::chrono::steady_clock::duration duration) override { return sleep_for(duration); }

private:
    App& m_app;
};

}  // namespace

components::UpdateWiring program_update_wiring(App& app, const std::optional<std::filesystem::path>& executable,
                                               bool check_at_start) {
    components::UpdateWiring wiring;
    wiring.check_at_start = check_at_start;
    if (executable) wiring.layout = components::self_managed_layout(app.core().data_dir, *executable);
    // A self-managed install is the version its folder names.
    wiring.version = wiring.layout ? wiring.layout->running_version : std::string(identity::kAppVersion);
    wiring.arch = machine_name();
    wiring.exiting = app.stopping();
    wiring.steps = std::make_shared<ProgramUpdateSteps>(app);
    return wiring;
}

std::optional<std::filesystem::path> finish_program_update(App& app) {
    auto& state = app.components().update();
    const auto& wiring = app.components().update_wiring();
    std::optional<components::StagedRelease> staged;
    if (auto slot = state.staged.lock(); slot && state.ready.load()) staged = std::exchange(**slot, std::nullopt);
    if (!staged || !wiring.layout) return std::nullopt;
    const bool restart = state.restart_requested.load();
    auto switched = components::switch_program(*wiring.layout, *staged, app.components().wiring().public_key,
                                               app.components().wiring().limits);
    if (!switched) {
        log_update_failed(app, switched.error());
        // Never again: the next start is offered the same release, and
        // switching to it would fail the same way at every exit.
        const components::FailedRelease failed{staged->release.version, staged->sha256};
        if (auto recorded = components::record_failed_release(app.core().data_dir, failed); !recorded)
            log_update_failed(app, "无法记下没装好的版本：" + recorded.error());
        log::flush_log();
    }
    if (!restart) return std::nullopt;
    // Through the link, which still names this version: when the switch went
    // through, that start tries the new one, watched.
    return wiring.layout->current_program();
}

bool answer_version_request(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[1] != "--version") return false;
    const auto version = components::answered_version(os::running_executable(), identity::kAppVersion);
    std::fputs((version + "\n").c_str(), stdout);
    std::fflush(stdout);
    return true;
}

std::optional<std::filesystem::path> program_to_start(const std::filesystem::path& data_root,
                                                      const std::optional<std::filesystem::path>& executable) {
    if (!executable) return std::nullopt;
    if (const auto layout = components::self_managed_layout(data_root, *executable)) return layout->current_program();
    return executable;
}

void settle_program_folder(const std::filesystem::path& data_root,
                           const std::optional<std::filesystem::path>& executable) {
    if (came_back_from())
        log::log_process_event(log::LogLevel::warn, "update_failed",
                               nlohmann::json{{"error", "新版本没能启动，已换回上一个版本：" +
                                                            components::answered_version(executable, identity::kAppVersion)}});
    if (!executable) return;
    const auto layout = components::self_managed_layout(data_root, *executable);
    if (layout && !components::on_first_start(*layout)) components::clean_program_folder(*layout);
}

void confirm_program_switch() { confirm_first_start(); }

}  // namespace tulv::app
