// The built-in agent's line dispatch on arbitrary agent output: the bytes cut
// into lines as the pipe hands them over, each line acted on by the exchange
// (every write taken as written), with a stop or a refusal now and then. It
// must never crash; the transcript stays whole lines within its limits, the
// report cut lands on a line's end, and the plug-ins' env never shows but
// where the agent wrote it itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent/acp_exchange.h"
#include "agent/agent_lines.h"

namespace {

// `input` may hold the secret itself: an agent's own lines are recorded as
// they come.
void check(const tulv::agent::AcpExchange& exchange, std::string_view input) {
    const std::string_view transcript = exchange.transcript();
    if (!transcript.empty() && transcript.back() != '\n') std::abort();
    const auto cut = tulv::agent::report_cut(transcript);
    if (cut > transcript.size() || (cut > 0 && transcript[cut - 1] != '\n')) std::abort();
    if (input.find("plug-in-secret") == std::string_view::npos &&
        transcript.find("plug-in-secret") != std::string_view::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tulv::agent::AgentLineReader reader;
    std::vector<std::string> lines;
    reader.feed(bytes.substr(0, size / 2), lines);
    reader.feed(bytes.substr(size / 2), lines);
    reader.finish(lines);

    tulv::agent::AcpExchange exchange(
        {"prompt", std::nullopt, "/tmp", {{"s", "/bin/true", {}, {{"KEY", "plug-in-secret"}}}}});
    exchange.written(exchange.initialize(), true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto effect = exchange.on_line(lines[i]);
        if (effect.write) exchange.written(*effect.write, !lines[i].empty() && lines[i].back() != '!');
        // A line ending in "~" stands for a gateway's stop, in "^" for a refusal.
        if (lines[i].ends_with('~')) {
            auto stop = exchange.on_stop();
            if (stop.cancel) exchange.written(*stop.cancel, true);
        }
        if (lines[i].ends_with('^')) (void)exchange.on_refused();
        check(exchange, bytes);
        if (exchange.closing()) break;
    }
    (void)tulv::agent::run_end(exchange.closing(), exchange.frozen(), 0, bytes);
    return 0;
}
