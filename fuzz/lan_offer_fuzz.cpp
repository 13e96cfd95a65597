// The prepare-upload body reader on arbitrary bytes (any device on the local
// network can send one): it accepts or refuses without crashing; an accepted
// offer written back as JSON reads as the same offer, and one that passes the
// checks has 1 to 2,000 files with unique ids and names that cannot leave
// the Downloads folder.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "base/utf8.h"
#include "drops/protocol.h"

namespace {

using tulv::drops::Offer;

nlohmann::json to_json(const Offer& offer) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& file : offer.files) files.push_back({{"id", file.id}, {"name", file.name}, {"size", file.size}});
    nlohmann::json out{{"source", offer.source}, {"files", files}};
    if (offer.delivery) out["delivery"] = *offer.delivery;
    return out;
}

bool same(const Offer& a, const Offer& b) {
    if (a.source != b.source || a.delivery != b.delivery || a.files.size() != b.files.size()) return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto& x = a.files[i];
        const auto& y = b.files[i];
        if (x.id != y.id || x.name != y.name || x.size != y.size) return false;
    }
    return true;
}

void check_accepted(const Offer& offer) {
    if (offer.files.empty() || offer.files.size() > tulv::drops::kMaxOfferedFiles) std::abort();
    if (offer.source.size() > tulv::drops::kMaxSourceBytes) std::abort();
    std::set<std::string_view> ids;
    for (const auto& file : offer.files) {
        if (!ids.insert(file.id).second) std::abort();
        const std::string_view name = file.name;
        if (name.empty() || name.size() > 255 || name == "." || name == "..") std::abort();
        if (name.find_first_of("/\\") != std::string_view::npos || !tulv::utf8::is_valid(name)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto offer = tulv::drops::parse_offer(body);
    if (!offer) return 0;
    const auto again = tulv::drops::parse_offer(to_json(*offer).dump());
    if (!again || !same(*offer, *again)) std::abort();
    if (tulv::drops::check_offer(*offer)) check_accepted(*offer);
    return 0;
}
