// The profile and name saves' answer readers on arbitrary bytes and statuses:
// they must refuse or accept without crashing, and an accepted profile echo
// holds exactly the basics that were sent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/profile_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::account;
    if (size < 1) return 0;
    const unsigned status = 100u + data[0] * 2u;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const Basics sent{"小满", "1998-04-12", Gender::male, std::nullopt};
    const auto saved = profile_saves::read_profile_answer(status, body, sent, "林");
    if (saved && *saved != "林") std::abort();
    const auto named = profile_saves::read_name_answer(status, body, "阿雨");
    if (named && (status < 200 || status > 299)) std::abort();
    return 0;
}
