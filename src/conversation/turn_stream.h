// The turn client: posts one `TurnRequest` to the character's turns path and
// folds the answering event stream into one `TurnOutcome` (see
// turn_outcome.h), or one sentence. The caller gets nothing before the turn
// has ended. Runs inside the caller's task on the shared runtime; writes no
// log, retries nothing (the gateway's failover resends carry the same key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/async.h"
#include "net/service_context.h"
#include "conversation/turn_outcome.h"
#include "conversation/turn_request.h"
#include "base/result.h"

namespace tulv::net {
class Client;
}

namespace tulv::conversation::turn_stream {

using turn_outcome::read_turn_stream;
using turn_outcome::TurnOutcome;
using turn_outcome::TurnStreamReader;

inline constexpr std::size_t kBodyLimit = 16'777'216;
inline constexpr std::string_view kTimedOut = "网关回话超时。";
inline constexpr std::string_view kNoConnection = "无法连接网关。";
inline constexpr std::string_view kNotConfirmed = "这一轮没有得到网关确认。";
// The service's codes of the two refusals the callers tell apart; each is
// also the text of its failure.
inline constexpr std::string_view kUnknownCharacter = "unknown_character";
inline constexpr std::string_view kAlreadyMet = "already_met";

// What became of a turn that brought no outcome: the two refusals above, or
// any other failure (its text is the sentence the chat shows).
enum class TurnError { failed, unknown_character, already_met };
using TurnResult = KindedResult<TurnOutcome, TurnError>;

// "网关没接这一轮（HTTP {status}，{code}）。"
std::string refused_text(std::uint16_t status, std::string_view code);

// Posts the turn and reads its stream. The character id must be a service id
// (32 lower-case hex digits); any other id never reaches a URL and the turn
// fails as a request that could not be sent.
Task<TurnResult> run_turn_stream(net::ServiceHandle app, std::string character_id,
                                 std::string idempotency_key, std::shared_ptr<net::Client> client,
                                 turn_request::TurnRequest request);

}  // namespace tulv::conversation::turn_stream
