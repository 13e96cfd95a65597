#include "dev_service_avatars.h"

#include "base/read_file.h"
#include "dev_service_characters.h"
#include "dev_service_media.h"

namespace tulv::testing {

void add_dev_avatars(DevService& service) {
    for (const char* file : {"avatar.png", "avatar.jpg", "avatar.webp", "avatar.bmp", "avatar.gif"})
        if (auto bytes = read_file(dev_media_dir() / file))
            service.media().put(file, std::move(*bytes));
    constexpr std::size_t limit = 4 * 1024 * 1024;
    service.media().put("avatar-over-limit", std::string(limit + 1, 'x'));
    service.media().put("avatar-at-limit", std::string(limit, 'x'));
    service.media().put("avatar-304", "");
    service.media().set_fault("avatar-304", DevMediaFault::answer(304));
    service.media().put("avatar-500", "");
    service.media().set_fault("avatar-500", DevMediaFault::answer(500));
}

std::string dev_avatar_url(const DevService& service, std::string_view name) {
    return service.url() + "/media/" + std::string(name);
}

}  // namespace tulv::testing
