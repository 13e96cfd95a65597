// One-off calls from the gateway: a shell command with a time limit, or a
// screenshot. They arrive over an event stream that `run_calls_stream` keeps
// open while the computer is offered and someone is signed in; every `call`
// event becomes a task of its own (`run_computer_call`). At most four calls
// execute at once (a fifth is answered busy), a call id already executing is
// ignored, and when the sign-in ends or changes the calls started under it
// are ended with their process groups and hand in nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/computer.h"
#include "agent/call_stream.h"
#include "agent/records.h"
#include "base/cancellation.h"
#include "base/result.h"

namespace tulv::agent {

inline constexpr std::size_t kMaxCalls = 4;

// What the stream's end of a sign-in tells running calls.
using StopSignal = std::shared_ptr<Cancellation>;

// Admits a call: false when its id is executing (ignored); otherwise busy
// tells whether four calls were executing (then it is not entered).
struct Admission {
    bool admitted = false;
    bool busy = false;
};
Admission admit_call(Computer& computer, const std::string& id);

Task<void> run_computer_call(HostPtr host, Call call, StopSignal stop, bool busy);

Task<void> run_calls_stream(HostPtr host);

}  // namespace tulv::agent
