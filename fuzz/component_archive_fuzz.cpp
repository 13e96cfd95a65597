// Component archives on arbitrary bytes. The first byte picks the reader:
// even, the entry-name check alone, which must give a relative path of
// ordinary components or one of its two refusals; odd, the whole extraction
// of the rest as an archive into a fresh staging folder, which must end with
// a result and never write outside that folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "components/extract.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv::components;

void check_name(std::string_view name) {
    const auto path = check_archive_path(name);
    if (!path) {
        if (path.error() != kArchivePathEmpty && !path.error().starts_with(kArchivePathIllegal)) std::abort();
        return;
    }
    if (path->empty() || path->is_absolute() || path->has_root_name()) std::abort();
    for (const auto& part : *path)
        if (part == "." || part == ".." || part.empty()) std::abort();
}

void extract(std::string_view bytes) {
    static const fs::path work = fs::temp_directory_path() / ("component_archive_fuzz." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "outside", ec);
    {
        std::ofstream out(work / "archive.zip", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto staging = work / "root" / "voice.staging.0";
    (void)extract_component(work / "archive.zip", staging, ComponentKind::voice, {"1", "2"},
                            ExtractLimits{.entries = 64, .total_bytes = 1 << 20});
    // Only the staging folder and the archive may exist.
    for (const auto& entry : fs::directory_iterator(work)) {
        const auto name = entry.path().filename();
        if (name != "archive.zip" && name != "root" && name != "outside") std::abort();
    }
    if (!fs::is_empty(work / "outside")) std::abort();
    for (const auto& entry : fs::directory_iterator(work / "root"))
        if (entry.path() != staging) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) check_name(rest);
    else extract(rest);
    return 0;
}
