// The drop server's request loop fed raw bytes, as a peer on the local
// network could send them after the TLS handshake: heads, bodies, several
// requests on one connection, anything. Every answer must be a well-formed
// HTTP/1 response with a status the protocol uses and a JSON body or none,
// and nothing may appear in the Downloads folder but regular files directly
// inside it. A fresh server state (sessions, record) for each input; the
// device list names one sender with a known pass phrase, so offers can pass.
#include <boost/asio.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "drops/drop_service.h"
#include "drops/drops.h"
#include "drops/request_loop.h"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace tulv;

const std::set<unsigned> kStatuses{200, 204, 400, 401, 403, 404, 405, 408, 409, 411, 413, 423, 429, 500, 503, 507};

const fs::path& downloads() {
    static const fs::path dir = [] {
        char name[] = "/tmp/drop-request-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return fs::path(name);
    }();
    return dir;
}

std::shared_ptr<drops::DropHost> make_host(drops::Drops& state, asio::io_context& io) {
    auto host = std::make_shared<drops::DropHost>(state, io.get_executor());
    host->limits.prepare_chunk = std::chrono::milliseconds(20);
    host->limits.upload_chunk = std::chrono::milliseconds(20);
    host->device_id = [] { return Result<std::string>("0190a5b2c3d47abca123456789abcdef"); };
    host->downloads = [] { return Result<fs::path>(downloads()); };
    host->current_key = [] { return Result<std::string>("sign-in-token"); };
    host->fetch_devices = []() -> Task<Result<nlohmann::json>> {
        co_return nlohmann::json{{"secret", "lan-pass-phrase"},
                                 {"devices", {{{"id", "desk"}, {"name", "Desk"}, {"platform", "linux"}}}}};
    };
    host->probe = [](fs::path) -> Task<drops::DownloadsAccess> { co_return drops::DownloadsAccess::granted; };
    host->emit = [](std::string_view, const nlohmann::json&) {};
    host->react = [](const nlohmann::json&) {};
    host->admit_picture = [](const fs::path&) {};
    // Session expiry runs on timers of a minute: not within one input.
    host->spawn = [](Task<void>, std::string) { return TaskHandle{}; };
    host->warn = [](std::string_view, const nlohmann::json&) {};
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    asio::io_context io;
    drops::Drops state;
    auto host = make_host(state, io);
    // The peer's bytes wait in the server's input, then its end closes; what
    // the server writes arrives at the client's end.
    beast::test::stream server(io), client(io);
    server.connect(client);
    server.append(std::string_view(reinterpret_cast<const char*>(data), size));
    server.close_remote();
    asio::co_spawn(io,
                   drops::request_loop::serve_requests(server, host, std::chrono::milliseconds(20),
                                                       [](auto) {}),
                   [](std::exception_ptr failed, bool) {
                       if (failed) std::abort();  // the loop answers everything; nothing may throw out of it
                   });
    io.run();

    // Every answer is whole and says what the protocol says.
    beast::flat_buffer answers;
    const std::string written(client.str());
    answers.commit(asio::buffer_copy(answers.prepare(written.size()), asio::buffer(written)));
    while (answers.size() > 0) {
        bhttp::response_parser<bhttp::string_body> parser;
        parser.eager(true);
        beast::error_code ec;
        const std::size_t used = parser.put(answers.data(), ec);
        if (ec || !parser.is_done()) std::abort();
        answers.consume(used);
        const auto& response = parser.get();
        if (!kStatuses.contains(response.result_int())) std::abort();
        // To see what a seed reaches: DROP_REQUEST_FUZZ_PRINT=1 drop_request_fuzz SEED
        if (std::getenv("DROP_REQUEST_FUZZ_PRINT")) std::fprintf(stderr, "%u %s\n", response.result_int(), response.body().c_str());
        if (!response.body().empty() && !nlohmann::json::accept(response.body())) std::abort();
    }

    // Nothing but regular files directly in Downloads; cleared for the next input.
    for (const auto& entry : fs::directory_iterator(downloads())) {
        if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
        fs::remove(entry.path());
    }
    return 0;
}
