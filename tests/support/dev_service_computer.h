// The development service's side of the computer work: `POST
// /api/workspace/computer` keeps each beat and answers the run queued for
// the next one, `/leave` counts the leave notices, `POST
// /api/workspace/computer/runs/{id}` keeps each run's output by offset and
// answers the offset it holds and whether to stop, `GET
// /api/workspace/computer/calls` is a live event stream of the events queued
// here (comments and early closes too), `POST
// /api/workspace/computer/calls/{id}` keeps the results. The development-only
// control routes `POST /dev/computer/run` and `POST /dev/computer/call` queue
// a run or a call from outside, so that a newcomer on `scripts/run` can hand
// this computer work with curl:
//   curl -X POST localhost:PORT/dev/computer/call -d '{"id":"c1","command":"run","input":{"command":"uname -a"}}'
// Waits end when the program's request arrives or the limit passes.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevComputerOptions {
    // How long the calls stream may stay quiet before a comment goes out.
    std::chrono::milliseconds keep_alive_every{std::chrono::seconds(15)};
};

class DevComputer {
public:
    struct State;
    explicit DevComputer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // The next beat's reply carries this run.
    void assign(nlohmann::json run);
    // Queues text for the open calls stream (an event, a comment, ...).
    void stream(std::string text);
    void call(const nlohmann::json& call);
    // Ends the calls stream's current connection.
    void close_stream();
    // The reply to the next beat waits this long after the beat was kept.
    void delay_next_beat(std::chrono::milliseconds delay);
    // The next report of this run is answered with stop true.
    void stop_run(const std::string& id);

    std::vector<nlohmann::json> beats() const;
    std::size_t leaves() const;
    std::string output(const std::string& id) const;
    std::vector<nlohmann::json> reports(const std::string& id) const;
    std::vector<nlohmann::json> results(const std::string& id) const;
    std::size_t stream_connections() const;
    // Streams open now, and the keep-alive comments sent on all of them.
    std::size_t open_streams() const;
    std::size_t keep_alives() const;

    // Until `ready()` holds, checked at each request the service gets and
    // every 20 ms for what the program does between requests; false when the
    // limit passed first.
    bool wait_until(const std::function<bool()>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    std::shared_ptr<State> m_state;
};

DevComputer add_computer_endpoints(DevService& service, DevComputerOptions options = {});

}  // namespace tulv::testing
