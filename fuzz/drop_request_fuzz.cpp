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
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include "drops/drop_service.h"
#include "drops/drops.h"
#include "drops/request_loop.h"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace tulv;

const std::set<unsigned> kStatuses{200, 204, 400, 401, 403, 404, 405, 408, 409, 411, 413, 423, 429, 500, 503, 507};

const fs::path& downloads_dir() {
    static const fs::path dir = [] {
        char name[] = "/tmp/drop-request-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return fs::path(name);
    }();
    return dir;
}

// One sender with a known pass phrase; no service, so a friend's offer is
// refused as the program refuses it when the service cannot be reached.
class FuzzNeighbours final : public drops::Neighbours {
public:
    Result<std::string> device_id() override { return std::string("0190a5b2c3d47abca123456789abcdef"); }
    Result<fs::path> downloads() override { return downloads_dir(); }
    Result<std::string> current_key() override { return std::string("sign-in-token"); }
    Task<Result<nlohmann::json>> fetch_devices() override {
        co_return nlohmann::json{{"secret", "lan-pass-phrase"},
                                 {"devices", {{{"id", "desk"}, {"name", "Desk"}, {"platform", "linux"}}}}};
    }
    Task<Result<nlohmann::json>> service(net::Method, std::string, std::optional<nlohmann::json>) override {
        co_return fail("no service");
    }
    Task<drops::DownloadsAccess> probe(fs::path) override { co_return drops::DownloadsAccess::granted; }
    void emit(std::string_view, const nlohmann::json&) override {}
    void react(const nlohmann::json&) override {}
    void admit_picture(const fs::path&) override {}
    Result<std::shared_ptr<net::Client>> make_client(net::ClientConfig) override {
        return fail(std::string(drops::kNoClient));
    }
    void warn(std::string_view, const nlohmann::json&) override {}
    const drops::LandingProbe* landing_probe() const override { return nullptr; }
};

std::shared_ptr<drops::DropHost> make_host(drops::Drops& state, asio::io_context& io) {
    // Session expiry runs on timers of a minute: not within one input.
    const Spawn start = [](Task<void>, std::string) { return TaskHandle{}; };
    auto host = std::make_shared<drops::DropHost>(state, io.get_executor(), start, std::make_shared<FuzzNeighbours>(),
                                                  fs::path(), fs::path());
    host->limits.prepare_chunk = std::chrono::milliseconds(20);
    host->limits.upload_chunk = std::chrono::milliseconds(20);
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
    for (const auto& entry : fs::directory_iterator(downloads_dir())) {
        if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
        fs::remove(entry.path());
    }
    return 0;
}
