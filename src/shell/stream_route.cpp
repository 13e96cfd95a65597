#include "shell/stream_route.h"

#include <atomic>

namespace tulv::shell {

struct StreamResponder::State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (!answered.exchange(true)) deliver(protocol_text_error(500, "媒体请求未得到回答。"));
    }

    std::atomic<bool> answered{false};
    Deliver deliver;
};

StreamResponder::StreamResponder(Deliver deliver) : m_state(std::make_shared<State>(std::move(deliver))) {}

void StreamResponder::operator()(ProtocolResponse answer) const {
    if (!m_state->answered.exchange(true)) m_state->deliver(std::move(answer));
}

}  // namespace tulv::shell
