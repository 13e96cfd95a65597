// The voice engine's receipt reader on arbitrary bytes: it must refuse or
// accept without crashing, and a receipt it passes on for checking names
// only plain files of the engine's folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/engine_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::voice;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto receipt = read_receipt(bytes);
    if (!receipt) return 0;
    const auto files = files_to_verify(*receipt);
    if (!files) return 0;
    for (const auto& [name, digest] : *files)
        if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "..") std::abort();
    return 0;
}
