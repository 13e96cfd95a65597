// The end-to-end tests' application with the platform's real HTTP clients:
// signed in to the development service (`sign_in_to_dev_service`) and given
// the character media client. Header-only: the test support library links
// the core alone, the test programs the platform layer.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "characters/asset_download.h"
#include "net/http_client.h"
#include "support/in_process_app.h"

namespace tulv::testing {

inline Result<> sign_in_with_real_clients(InProcessApp& program, const std::filesystem::path& root,
                                          const DevService& service) {
    auto client = TRY(net::make_client(program.runtime.executor(), net::service_client_config()));
    TRY(sign_in_to_dev_service(program, root, service, std::move(client)));
    program.app->set_media_http(TRY(net::make_client(program.runtime.executor(), characters::asset_client_config())));
    return {};
}

}  // namespace tulv::testing
