// The sender's reader of a receiver's acceptance on arbitrary bytes (any
// device that answers with the pinned certificate may send anything): it
// accepts or refuses without crashing; an accepted answer written back as
// JSON reads as the same answer, and the upload plan made from it has one
// item per offered file, in file order, or fails as a whole.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "drops/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto accepted = tulv::drops::parse_accepted(body);
    if (!accepted) return 0;
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [id, token] : accepted->files) files[id] = token;
    const auto again = tulv::drops::parse_accepted(nlohmann::json{{"sessionId", accepted->session_id}, {"files", files}}.dump());
    if (!again || again->session_id != accepted->session_id || again->files != accepted->files) std::abort();
    const std::vector<tulv::drops::SendFile> offered{{"/a", "a", 1}, {"/b", "b", 2}, {"/c", "c", 3}};
    const auto plan = tulv::drops::build_upload_plan(offered, *accepted);
    if (plan) {
        if (plan->size() != offered.size()) std::abort();
        for (std::size_t i = 0; i < plan->size(); ++i)
            if ((*plan)[i].file_id != std::to_string(i) || (*plan)[i].token != accepted->files.at(std::to_string(i)))
                std::abort();
    } else if (accepted->files.contains("0") && accepted->files.contains("1") && accepted->files.contains("2")) {
        std::abort();
    }
    return 0;
}
