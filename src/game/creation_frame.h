// The creation commands' common frame and their plain requests. A creation
// lives at the account service; each command of the studio becomes one
// request to `/api/creations` after its checks, which run in the command's
// own order (window first, by the row's rule), and hands back the service's
// JSON or its failure text unchanged. No creation data is kept, cached or
// logged here. The draft a new creation starts from is read strictly by the
// command layer (`CreationDraft`), so a draft of another shape is refused
// before the window check, as every argument is. Pure parts: any thread;
// the commands run on the shared runtime.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "commands/args.h"
#include "commands/forward.h"

namespace tulv::game::creation {

inline constexpr std::string_view kBadStep = "制作步骤无效。";
inline constexpr std::string_view kBadPicture = "要看的图无效。";
inline constexpr std::string_view kBadUploadKind = "上传的种类无效。";
inline constexpr std::string_view kUnreadableFile = "无法读取所选文件。";

// The labels of the service ids a creation command carries besides the
// creation's own.
inline constexpr std::string_view kRequestLabel = "请求";
inline constexpr std::string_view kSheetLabel = "候选";
inline constexpr std::string_view kIdleLabel = "待机";
inline constexpr std::string_view kActionLabel = "动作";
inline constexpr std::string_view kReferenceLabel = "参考照";

// The id unchanged when it is a version-7 UUID in 32 lower-case hex digits
// (no trimming); otherwise the label followed by " ID 无效。".
Result<std::string> check_labelled_id(std::string_view value, std::string_view label);

// The fields of a new creation's draft, as the window sends them.
struct CreationDraft {
    std::string name;
    std::string gender;
    std::string style;
    std::string framing;
    std::uint32_t age = 0;
    std::uint32_t rating = 0;
    std::string description;
    std::string appearance;
    std::string personality;
    std::string locale;
};

// gender, age, rating and locale required; the texts strings, the two
// numbers whole JSON numbers from 0 to 2^32-1; other keys ignored.
Result<CreationDraft> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<CreationDraft>);
constexpr std::string_view argument_type_label(std::type_identity<CreationDraft>) {
    return "object (CreationDraft)";
}

// The body of a save: a sorted object with `requestId`, the seven fields
// always sent and name, style and framing when not empty.
nlohmann::json save_body(const CreationDraft& draft, std::string request_id);

// The body of a making step: `requestId`, and `mode` when given and not empty.
nlohmann::json step_body(std::string request_id, const std::optional<std::string>& mode);

std::span<const commands::CommandSpec> frame_rows();

}  // namespace tulv::game::creation
