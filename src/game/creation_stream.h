// The creation requests that do not fit the typed JSON call: the organizing
// of a persona and the voice clone, answered as an event stream read whole
// within 1 MiB (creation_events.h), and the uploads of local files. Each
// builds its POST on the account-service client with the bearer token and a
// time limit of its own, sends it through the gateway and reads the reply
// up to its cap; a status outside 2xx is the body's `error` text or "HTTP "
// and the status. Runs on the shared runtime; file work on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/forward.h"
#include "net/http_client.h"
#include "net/service_context.h"

namespace tulv::game::creation {

inline constexpr std::string_view kNotConfirmed = "无法连接服务，这一步没有得到确认。";
inline constexpr std::string_view kInvalidRequest = "invalid_request";
inline constexpr std::string_view kVoiceTooLarge = "voice_upload_too_large";
inline constexpr std::chrono::seconds kStreamTimeLimit{240};
inline constexpr std::size_t kStreamReplyLimit = 1'048'576;
inline constexpr std::uint64_t kVoiceFileLimit = 20'971'520;

// A POST of base URL + `path` with the bearer token and the time limit for
// the whole exchange, nothing sent yet; or the route table's or sign-in's text.
Result<net::Request> prepare_creation_post(const net::ServiceHandle& service, std::string path,
                                           std::chrono::milliseconds limit);

// A reply read whole: its status and its body within the cap.
struct ReadReply {
    std::uint16_t status = 0;
    std::string body;
};
// Sends through the gateway; `unreachable` when no response came at all.
Task<Result<ReadReply>> send_and_read(net::ServiceHandle service, net::Request request, std::size_t limit,
                                      std::string unreachable);

// The failure of a status outside 200-299: the body's `error`, or "HTTP <status>".
std::string status_failure(std::uint16_t status, std::string_view body);

// Sends a prepared creation POST and reads its event stream's outcome.
Task<Result<nlohmann::json>> await_creation_result(net::ServiceHandle service, net::Request request);

// The content type of a voice file by its extension, any ASCII case; none
// for another or no extension.
std::optional<std::string_view> voice_content_type(const std::filesystem::path& file);

// The text after the last dot of the file name, ASCII lower-cased; empty
// when the name has no dot but a leading one.
std::string lower_extension(const std::filesystem::path& file);

// The size of a regular file (links followed), or "无法读取所选文件。"; the
// player may pick a pipe or a device, whose reading would never end.
Task<Result<std::uint64_t>> regular_file_size(Executor blocking, std::filesystem::path file);
// The whole file when it holds at most `limit` bytes, or "无法读取所选文件。".
Task<Result<std::string>> read_picked_file(Executor blocking, std::filesystem::path file, std::uint64_t limit);

std::span<const commands::CommandSpec> stream_rows();

}  // namespace tulv::game::creation
