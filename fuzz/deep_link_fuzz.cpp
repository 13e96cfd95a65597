// The program's own links on arbitrary bytes (any web page can open one):
// the input is split at line ends into a batch of links, as a second start
// forwards them. The readers must accept or refuse without crashing; a link
// that names a session is an absolute URL by itself, and its `session_uri`
// comes out of the link's own text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/deep_link_url.h"

namespace {

constexpr std::string_view kScheme = "app.tulv.companion";

std::vector<std::string> lines(std::string_view input) {
    std::vector<std::string> out;
    while (!input.empty()) {
        const auto end = input.find('\n');
        out.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto urls = lines(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)tulv::app::all_absolute_urls(urls);
    for (const auto& url : urls) {
        const auto session = tulv::app::connect_session_uri(url, kScheme);
        if (!session) continue;
        if (!tulv::app::all_absolute_urls({url}) || session->size() > url.size()) std::abort();
    }
    return 0;
}
