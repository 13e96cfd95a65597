// The session check against the account service: GET `/api/account` at the
// endpoint that granted the saved sign-in, with its token, and the sorting of
// every answer into the verified account or one of four failure kinds. It
// never changes the saved sign-in; callers decide. Any task.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "account/account_record.h"
#include "account/saved_sign_in.h"
#include "base/async.h"
#include "base/result.h"
#include "net/service_context.h"

namespace tulv::net {
class Client;
}

namespace tulv::account::verify {

inline constexpr std::string_view kBadSavedToken = "Tulv 登录凭证无效，请重新登录。";
inline constexpr std::string_view kUnreachable = "无法连接账号服务，请确认服务已启动后重试。";
inline constexpr std::string_view kInvalidResult = "账号服务返回了无效的登录结果。";
inline constexpr std::string_view kOtherAccount = "Tulv 登录与保存的账号不一致，请重新登录。";
inline constexpr std::string_view kSignatureRefused = "请求签名被账号服务拒绝，请更新 Tulv 后重试。";
inline constexpr std::string_view kSessionEnded = "账号登录已过期或被停用，请重新登录。";
inline constexpr std::string_view kServiceDown = "账号服务暂时不可用，请稍后重试。";

enum class VerifyError { rejected, signature_rejected, invalid, unavailable };
using VerifyFailure = Failure<VerifyError>;
using Verified = std::expected<Account, VerifyFailure>;

// Sent through the gateway with `service` (none: no session report).
Task<Verified> verify_session(net::ServiceHandle service, Credentials credentials,
                             std::shared_ptr<net::Client> client);

std::string_view kind_text(VerifyError kind);

}  // namespace tulv::account::verify
