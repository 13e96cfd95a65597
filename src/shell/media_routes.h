// The media server as the core sees it (any thread): a route answers the
// stream paths that begin with `prefix` ("/" takes every path no longer
// prefix claims), within its caps; and the local files the pages may read
// through the asset protocol.
#pragma once

#include <string>

#include "shell/stream_route.h"

namespace tulv::shell {

class MediaRoutes {
public:
    virtual ~MediaRoutes() = default;

    virtual void register_stream_route(std::string prefix, StreamRoute route, StreamCaps caps) = 0;
    virtual void allow_asset_file(std::string path) = 0;
    virtual std::string media_origin() const = 0;
    // Where pages load `stream` routes from: the origin, the per-process
    // token and "/stream" (a route path follows).
    virtual std::string media_stream_base() const = 0;
};

}  // namespace tulv::shell
