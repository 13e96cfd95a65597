// The turn stream reader on arbitrary bodies: it must never crash, and
// feeding the body in pieces must give the same outcome as the whole body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversation/turn_outcome.h"

using namespace tulv::conversation::turn_outcome;

namespace {

std::string picture(const tulv::Result<TurnOutcome>& r) {
    if (!r) return "error " + r.error();
    std::string out = "ok";
    if (r->task) out += " task " + *r->task;
    if (r->line) out += " line " + r->line->text;
    if (r->delivery) out += " card " + r->delivery->run + r->delivery->title;
    if (r->speech) out += " speech " + r->speech->audio + std::to_string(r->speech->marks ? r->speech->marks->size() : 0);
    for (const auto& option : r->replies) out += " option " + option;
    if (r->claim) out += " claim " + std::to_string(*r->claim);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 23 + 1;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto whole = picture(read_turn_stream(body));
    TurnStreamReader reader;
    for (std::size_t at = 0; at < body.size(); at += piece) reader.feed(body.substr(at, piece));
    if (picture(reader.finish()) != whole) std::abort();
    return 0;
}
