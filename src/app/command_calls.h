// What the command router calls on the records the application made: the two
// facts of the invoke gate, the player's locale beside the text catalogue and
// the refresh of the character catalogue, and the steps that follow a settings
// save (quiet mode, the tray, the computer-agent beat, the desktop awareness).
// The interfaces are declared in commands/call.h.
//
// Made after the application; each call reaches its owner's record at the
// call. The gate's facts and the follow-ups run on the main thread.
#pragma once

#include <string>

#include "base/result.h"
#include "commands/call.h"
#include "settings/locale_command.h"

namespace tulv::app {

class App;

class CommandCalls final : public commands::GateFacts,
                           public settings::locale_command::CatalogueLocale,
                           public commands::SettingsFollowUps {
public:
    explicit CommandCalls(App& app);

    bool update_installing() const override;
    bool is_signed_in() const override;

    void refresh_catalogue(std::string tag) override;

    Result<> apply_quiet() override;
    void tray_sync() override;
    void wake_computer_beat(bool agents_changed) override;
    void wake_desktop_awareness() override;

private:
    App& m_app;
};

}  // namespace tulv::app
