// The sign-in callback listener's request reader on arbitrary bytes (any
// local process can connect to it): it must accept or refuse without
// crashing; an accepted request is a GET of the callback path, and every
// value it hands on is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "account/callback_request.h"
#include "base/utf8.h"

namespace {

bool valid(const std::optional<std::string>& value) { return !value || tulv::utf8::is_valid(*value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const auto request = tulv::account::oauth_callback::read_callback_request(head);
    if (!request) return 0;
    const auto line = head.substr(0, head.find('\n'));
    const auto get = line.find("GET");
    if (get == std::string_view::npos || line.find(tulv::account::oauth_callback::kCallbackPath, get) == std::string_view::npos)
        std::abort();
    const auto& callback = request->callback;
    if (!valid(callback.code) || !valid(callback.token) || !valid(callback.error) || !valid(request->state))
        std::abort();
    return 0;
}
