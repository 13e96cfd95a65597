// The catalogue reader on arbitrary bytes: it must refuse or accept without
// crashing; a list it accepts (and the check passes or refuses) must write
// and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "characters/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::characters::catalog;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto entries = read_catalog_entry(bytes);
    if (!entries) return 0;
    const std::string written = write_catalog(*entries);
    auto again = read_catalog_entry(written);
    if (!again || write_catalog(*again) != written) std::abort();
    (void)validate_catalog(std::move(*entries));
    return 0;
}
