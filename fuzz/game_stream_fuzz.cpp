// The game-progress stream reader on arbitrary bytes: it must never crash,
// and reading the bytes in pieces must give the same records, or the same
// error, as reading them in one piece: the size bound holds per record, so
// this holds for inputs past the bound too (run with a large -max_len).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "game/stream_reader.h"

using namespace tulv::game;

namespace {

tulv::Result<std::vector<GameStreamEvent>> read_in_pieces(std::string_view text, std::size_t piece) {
    GameStreamReader reader;
    std::vector<GameStreamEvent> all;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        auto fed = reader.feed(text.substr(at, piece), all);
        if (!fed) return std::unexpected(fed.error());
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto whole = read_in_pieces(text, text.size() + 1);
    const auto pieces = read_in_pieces(text, piece);
    if (whole.has_value() != pieces.has_value()) std::abort();
    if (whole ? *whole != *pieces : whole.error() != pieces.error()) std::abort();
    if (whole)
        for (const auto& record : *whole)
            if (record.name.find('\n') != std::string_view::npos) std::abort();
    return 0;
}
