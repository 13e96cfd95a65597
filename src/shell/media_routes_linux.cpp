#include "shell/media_routes_linux.h"

#include "shell/media_server.h"

namespace tulv::shell {

LinuxMediaRoutes::LinuxMediaRoutes(MediaServer& media) : m_media(media) {}

void LinuxMediaRoutes::register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) {
    m_media.register_stream_route(std::move(prefix), std::move(route), caps);
}

void LinuxMediaRoutes::allow_asset_file(std::string path) { m_media.allow_asset_file(std::move(path)); }

std::string LinuxMediaRoutes::media_origin() const { return m_media.origin(); }

std::string LinuxMediaRoutes::media_stream_base() const {
    return m_media.origin() + "/" + m_media.token() + "/stream";
}

}  // namespace tulv::shell
