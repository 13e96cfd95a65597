// The line and event-stream splitters on arbitrary bytes: they must never
// crash, no line may hold a LF, and splitting the bytes as they arrive in
// pieces must give exactly the records of splitting the whole text at once.
// The creation studio's result reader runs on the same bytes: it must
// answer, never crash.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "game/creation_events.h"
#include "net/event_stream.h"

using namespace tulv::net::event_stream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size; the rest is the stream.
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto whole = parse_sse_lines(text);

    auto lines = split_lines(text);
    while (auto line = next_line(lines))
        if (line->find('\n') != std::string_view::npos) std::abort();

    LineSplitter splitter;
    RecordBuilder builder;
    std::vector<StreamEvent> pieces;
    auto take = [&](std::string_view line) {
        if (line.find('\n') != std::string_view::npos) std::abort();
        if (auto record = builder.take_line(line)) pieces.push_back(std::move(*record));
    };
    for (std::size_t at = 0; at < text.size(); at += piece) splitter.feed(text.substr(at, piece), take);
    if (auto last = splitter.finish()) take(*last);
    if (pieces != whole) std::abort();
    (void)tulv::game::creation_events::read_creation_events(text);
    return 0;
}
