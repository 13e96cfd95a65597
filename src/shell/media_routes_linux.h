// The shell's media routes on the loopback media server (media_server.h),
// which the shell starts before its roles and stops when its loop ends. Any
// thread.
#pragma once

#include <string>

#include "shell/media_routes.h"

namespace tulv::shell {

class MediaServer;

class LinuxMediaRoutes : public virtual MediaRoutes {
public:
    explicit LinuxMediaRoutes(MediaServer& media);

    void register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) override;
    void allow_asset_file(std::string path) override;
    std::string media_origin() const override;
    std::string media_stream_base() const override;

private:
    MediaServer& m_media;
};

}  // namespace tulv::shell
