// The readers of the service's answers about a friend delivery, on any JSON
// the service (or anyone between) could send: each reads or refuses without
// crashing, and what it reads keeps the rules the transfer relies on.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "drops/protocol.h"
#include "friends/delivery_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    if (const auto created = tulv::friends::read_created(value)) {
        if (created->token.size() != 64 || !tulv::drops::valid_id(created->id)) std::abort();
    }
    for (std::size_t files = 0; files < 3; ++files)
        if (const auto uploads = tulv::friends::read_uploads(value, files); uploads && uploads->size() != files)
            std::abort();
    (void)tulv::friends::read_downloads(value);
    return 0;
}
