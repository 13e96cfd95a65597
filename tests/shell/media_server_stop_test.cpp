// Stopping the media server while an answer is under way, as the program's
// exit does: the stop returns within its bound with every session ended, and
// the client's connection then ends.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/async.h"
#include "shell/media_server.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

bool eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
}

TEST(MediaServerStop, EndsTheAnswersInFlight) {
    struct Case {
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"a route that is still answering", "slow/a"},
        {"a long answer the client stopped reading", "large/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProcessLogTail process_log;
        auto server = MediaServer::start().value();
        std::atomic<bool> entered{false};
        server->register_stream_route("slow/", [&](const StreamRequest& request) {
            entered = true;
            std::this_thread::sleep_for(200ms);
            return answer_with_range("video/mp4", request.range, "slow");
        });
        server->register_stream_route("large/", [&](const StreamRequest& request) {
            entered = true;
            return answer_with_range("video/mp4", request.range, std::string(8 << 20, 'x'));
        });

        asio::io_context io;
        tcp::socket socket(io);
        const std::string host = server->origin().substr(std::string("http://").size());
        const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
        socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
        asio::write(socket, asio::buffer("GET /" + server->token() + "/stream/" + c.path + " HTTP/1.1\r\nHost: " +
                                         host + "\r\n\r\n"));
        ASSERT_TRUE(eventually([&] { return entered.load(); }));

        server->stop();
        for (const auto& line : process_log.lines())
            EXPECT_NE(nlohmann::json::parse(line)["event"], "tasks_left_running") << line;
        server.reset();

        // Whatever part of the answer was sent, the connection ends.
        boost::system::error_code ec;
        std::string received;
        asio::read(socket, asio::dynamic_buffer(received), ec);
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    }
}

}  // namespace
}  // namespace tulv::shell
