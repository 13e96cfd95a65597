// The development service's avatar pictures for the tray: one small picture
// in each of PNG, JPEG, WebP, BMP and GIF on the unsigned media host, and
// the scripted answers an avatar download must survive: 304, 500, a body
// one byte over the 4 MiB limit and one exactly at it.
#pragma once

#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

// Puts the pictures and the scripted objects on the service's media host.
void add_dev_avatars(DevService& service);

// The address of an avatar object: "avatar.png" ... "avatar.gif",
// "avatar-304", "avatar-500", "avatar-over-limit", "avatar-at-limit".
std::string dev_avatar_url(const DevService& service, std::string_view name);

}  // namespace tulv::testing
