#include "components/progress.h"

#include "base/json.h"

namespace tulv::components {

std::string_view stage_name(Stage stage) {
    switch (stage) {
        case Stage::idle: return "idle";
        case Stage::downloading: return "downloading";
        case Stage::extracting: return "extracting";
        case Stage::ready: return "ready";
        case Stage::failed: return "failed";
    }
    return "idle";
}

std::string progress_json(const ComponentProgress& progress) {
    std::string out = "{\"kind\":";
    json_io::write_string(kind_name(progress.kind), out);
    out += ",\"stage\":";
    json_io::write_string(stage_name(progress.stage), out);
    out += ",\"percent\":" + std::to_string(progress.percent) + ",\"error\":";
    if (progress.error) json_io::write_string(*progress.error, out);
    else out += "null";
    out += '}';
    return out;
}

}  // namespace tulv::components
