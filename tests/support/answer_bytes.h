// The bytes a media answer puts on the wire: its body, then its tail read a
// piece at a time as the media server reads it.
#pragma once

#include <algorithm>
#include <string>

#include "base/result.h"
#include "shell/protocol_response.h"

namespace tulv::testing {

inline Result<std::string> answer_bytes(const shell::ProtocolResponse& answer) {
    std::string out = answer.body;
    if (!answer.tail) return out;
    for (std::uint64_t sent = 0; sent < answer.tail->length; sent += answer.tail->piece_bytes) {
        auto piece = answer.tail->read(sent, std::min(answer.tail->piece_bytes, answer.tail->length - sent));
        if (!piece) return fail(piece.error());
        out += *piece;
    }
    return out;
}

}  // namespace tulv::testing
