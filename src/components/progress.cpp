#include "components/progress.h"

#include "base/record_json.h"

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

std::string progress_json(const ComponentProgress& progress) { return record::write_json(progress); }

}  // namespace tulv::components
