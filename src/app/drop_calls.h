// What the LAN drops call in the rooms below them whose calls take their
// whole record (drops/lan_app.h): the Downloads folder's probe on the
// permissions' record and the character's reaction on the characters'
// record, both made before drops' own and alive as long.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "drops/lan_app.h"
#include "voice/permission_kinds.h"

namespace tulv::voice {
struct Context;
}
namespace tulv::characters {
struct Context;
}

namespace tulv::app {

class DropCalls final : public drops::DownloadsPermission, public drops::Reactions {
public:
    DropCalls(voice::Context& voice, characters::Context& characters) : m_voice(voice), m_characters(characters) {}

    voice::PermissionState probe_downloads(std::filesystem::path folder) override;
    void react(std::string_view trigger, const nlohmann::json& detail) override;

private:
    voice::Context& m_voice;
    characters::Context& m_characters;
};

}  // namespace tulv::app
