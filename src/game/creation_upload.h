// The two creation commands that send local files the player picks: the
// reference photos (PNG or JPEG, up to 8 MiB each, several at once, sent one
// after another) and an action's medium (one video, picture or sound file up
// to the page's limit). A photo is held in memory while it goes; an action
// file is streamed from the disk with its checked size as the length, so a
// long video costs no more memory than a short one, and it is read afresh
// for the gateway's one resend. A file whose size changes while it is sent
// fails as unreadable. Only regular files are read. Runs on the shared
// runtime; the dialog waits on the main thread, file checks on the blocking
// pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/forward.h"
#include "net/http_client.h"

namespace tulv::game::creation {

inline constexpr std::string_view kBadReference = "invalid_reference_image";
inline constexpr std::string_view kReferenceTooLarge = "reference_too_large";
inline constexpr std::string_view kBadActionUpload = "invalid_action_upload";
inline constexpr std::string_view kActionTooLarge = "action_upload_too_large";
inline constexpr std::string_view kPictureNotSent = "无法连接服务，图片未上传。";
inline constexpr std::string_view kFileNotSent = "无法连接服务，文件没有传上去。";
inline constexpr std::uint64_t kReferenceLimit = 8'388'608;
inline constexpr std::size_t kReferenceReplyLimit = 1'048'576;
inline constexpr std::size_t kActionReplyLimit = 65'536;

// "image/png" or "image/jpeg" by the extension in any ASCII case; none else.
std::optional<std::string_view> reference_content_type(const std::filesystem::path& file);

// The most bytes an action file may hold: `max_mb` mebibytes, none when
// that does not fit in 64 bits.
std::optional<std::uint64_t> action_size_limit(std::uint64_t max_mb);

// The reply of an upload read whole: a 2xx body as JSON ("网关协议错误。"
// when it is none), else the status failure.
Result<nlohmann::json> upload_reply_value(std::uint16_t status, std::string_view body);

// The action's answer from the service's reply: its `fileId` text beside the
// picked file's name; "网关协议错误。" without a text `fileId`.
Result<nlohmann::json> action_upload_answer(const nlohmann::json& reply, std::string_view filename);

// A body that sends exactly `size` bytes of the file, from its start, one
// piece at a time; a file that ends sooner or holds more raises `changed`
// and fails the body.
net::BodySource sized_file_body(std::filesystem::path file, std::uint64_t size,
                                std::shared_ptr<std::atomic<bool>> changed);

std::span<const commands::CommandSpec> upload_rows();

}  // namespace tulv::game::creation
