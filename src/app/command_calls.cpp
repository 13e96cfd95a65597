#include "app/command_calls.h"

#include <utility>

#include "agent/computer.h"
#include "app/app.h"
#include "app/contexts.h"
#include "characters/queries.h"
#include "components/components.h"
#include "core/core.h"
#include "desktop/apps_task.h"
#include "tray/quiet.h"
#include "tray/tray_sync.h"

namespace tulv::app {

CommandCalls::CommandCalls(App& app) : CatalogueLocale(app.core().catalogue), m_app(app) {}

bool CommandCalls::update_installing() const { return m_app.components().update().installing.load(); }

bool CommandCalls::is_signed_in() const { return m_app.core().session.is_signed_in(); }

void CommandCalls::refresh_catalogue(std::string tag) {
    characters::queries::spawn_catalogue_refresh(*m_app.contexts().characters, std::move(tag));
}

Result<> CommandCalls::apply_quiet() { return tray::quiet::apply_quiet(*m_app.contexts().tray); }

void CommandCalls::tray_sync() { tray::post_tray_sync(*m_app.contexts().tray); }

void CommandCalls::wake_computer_beat(bool agents_changed) {
    if (agents_changed)
        m_app.computer().agents_changed();
    else
        m_app.computer().wake_beat();
}

void CommandCalls::wake_desktop_awareness() { m_app.apps().wake.signal(); }

}  // namespace tulv::app
