// The manifest reader on arbitrary bytes: it must refuse or accept without
// crashing, and a manifest it accepts must write and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "characters/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::characters::manifest;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = read_manifest(bytes);
    if (!manifest) return 0;
    auto again = read_manifest(write_manifest(*manifest));
    if (!again || !(*again == *manifest)) std::abort();
    return 0;
}
