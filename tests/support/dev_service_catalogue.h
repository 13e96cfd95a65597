// The development service's player text catalogue (`GET /api/player-i18n`):
// the document is assembled from the data files in tests/support/player-i18n
// (an index with the default locale and the locale order, and one file per
// locale with its tag, direction, name, microphone texts and messages), so
// the texts stay data and grow with the views.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>

#include "dev_service.h"
#include "base/result.h"

namespace tulv::testing {

// The folder of the catalogue's data files: under $TULV_SOURCE_DIR when set,
// else beside this source file.
std::filesystem::path catalogue_data_dir();

// The catalogue document as the service answers it.
Result<nlohmann::json> development_catalogue();

// The handler of GET /api/player-i18n: the document, or 500 when the data
// files cannot be read.
DevReply serve_player_i18n(const DevRequest& request);

}  // namespace tulv::testing
