#include "shell/file_drag.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace tulv::shell {

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    const std::string owned(text);
    gchar** uris = g_uri_list_extract_uris(owned.c_str());
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* host = nullptr;
        gchar* name = g_filename_from_uri(*uri, &host, nullptr);
        // A path named by another machine names nothing here.
        const bool local = name && (!host || std::string_view(host) == "localhost");
        if (local) paths.push_back(utf8::lossy(name));
        g_free(name);
        g_free(host);
    }
    g_strfreev(uris);
    return paths;
}

std::string_view file_drag_type(FileDragKind kind) {
    switch (kind) {
        case FileDragKind::enter: return "enter";
        case FileDragKind::over: return "over";
        case FileDragKind::drop: return "drop";
        case FileDragKind::leave: return "leave";
    }
    return "leave";
}

std::string file_drag_payload(const FileDrag& drag) {
    const nlohmann::json payload = {
        {"type", file_drag_type(drag.kind)},
        {"paths", drag.paths},
        {"position", {{"x", drag.position.x}, {"y", drag.position.y}}},
    };
    return payload.dump();
}

}  // namespace tulv::shell
