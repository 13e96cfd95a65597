#include "app/drop_calls.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "characters/actions.h"
#include "characters/context.h"
#include "voice/context.h"
#include "voice/permissions.h"

namespace tulv::app {

voice::PermissionState DropCalls::probe_downloads(std::filesystem::path folder) {
    return voice::probe_downloads(m_voice, std::move(folder));
}

void DropCalls::react(std::string_view trigger, const nlohmann::json& detail) {
    characters::actions::play_reaction(m_characters, trigger, detail);
}

}  // namespace tulv::app
