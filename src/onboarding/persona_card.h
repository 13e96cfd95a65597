// A character's persona as the game window's profile page reads it
// (`persona`), and a character card the player picks from the disk and
// hands to the account service, which turns it into a persona draft
// (`import_persona_card`). The program neither keeps nor reads either: it
// checks the window and the id, asks for the file, applies the card's size
// rule and carries the bytes.
//
// A card is read only when it is a regular file of 1 byte to 8 MiB by the
// size the file system reports, and the read itself stops at 8 MiB: a pipe
// picked in the dialog would otherwise wait for a writer for ever, and a
// file growing meanwhile would be loaded whole. The commands are tasks on the
// shared runtime; the dialog is awaited, the file read on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"
#include "os/file_dialog.h"

namespace tulv::onboarding {

// A code the page recognises, not a sentence: the file is no card.
inline constexpr std::string_view kUnknownCard = "unknown_card";
inline constexpr std::string_view kCardUnreadable = "无法读取所选文件。";
inline constexpr std::uint64_t kCardByteLimit = 8 * 1024 * 1024;

// One PNG or JSON file, filtered as "PNG / JSON".
os::FileDialog card_dialog();

struct CardFile {
    std::string name;   // the file's name with its extension, as text
    std::string bytes;  // 1 to kCardByteLimit bytes
};

// Blocking: the picked file under the size rule ("unknown_card" when it is
// empty, too large or no regular file), or "无法读取所选文件。".
Result<CardFile> read_card(const std::filesystem::path& path);

// The import request: {name, data: the bytes in padded standard base64}.
nlohmann::json card_request(const CardFile& card);

Task<Result<nlohmann::json>> persona(commands::Call call, std::string character);
// The service's draft, or null when the player cancelled the dialog.
Task<Result<nlohmann::json>> import_persona_card(commands::Call call, std::string character);

}  // namespace tulv::onboarding
