// The calls stream with its Call reader on arbitrary bytes: it must never
// crash, and reading the bytes in pieces must give the same calls, or the
// same failure, as reading them whole while both stay within the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/call_stream.h"

namespace {

std::vector<std::string> read_in_pieces(std::string_view text, std::size_t piece, bool& failed) {
    tulv::agent::CallStreamReader reader;
    std::vector<std::string> out;
    failed = false;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::vector<tulv::Result<tulv::agent::Call>> calls;
        const auto fed = reader.feed(text.substr(at, piece), calls);
        for (const auto& call : calls) {
            if (call && !tulv::agent::is_gateway_id(call->id)) std::abort();
            out.push_back(call ? call->id + "\n" + call->command + "\n" + call->input_json : "?");
        }
        if (!fed) {
            failed = true;
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool whole_failed = false, pieces_failed = false;
    const auto whole = read_in_pieces(text, text.size() + 1, whole_failed);
    const auto pieces = read_in_pieces(text, piece, pieces_failed);
    // Within the bound nothing fails, and the cut does not matter. Decoding
    // may triple an invalid byte, so the bound is taken at a third.
    if (text.size() * 3 <= tulv::agent::kCallEventLimit && (whole_failed || pieces_failed || whole != pieces)) std::abort();
    return 0;
}
