#include "shell/invoke_gate.h"

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "shell/percent_decode.h"

namespace tulv::shell {
bool is_app_document(std::string_view uri) {
    std::string prefix = std::string(shell::config::kAppOrigin) + "/";
    return uri.starts_with(prefix) || uri == shell::config::kAppOrigin;
}

Result<> check_invoke_caller(const InvokeCaller& caller) {
    if (caller.method != "POST") return fail("只接受 POST 调用。");
    if (!caller.has_invoke_header) return fail("调用缺少必需的请求头。");
    if (caller.origin && *caller.origin != shell::config::kAppOrigin) return fail("拒绝来自其他来源的调用。");
    if (!is_app_document(caller.document_uri)) return fail("拒绝来自其他来源的调用。");
    return {};
}

Result<std::string> invoke_command_from_uri(std::string_view uri) {
    std::string prefix = std::string(shell::config::kInvokeOrigin) + "/";
    if (!uri.starts_with(prefix)) return fail("调用地址无效。");
    auto raw = uri.substr(prefix.size());
    if (auto query = raw.find_first_of("?#"); query != std::string_view::npos) raw = raw.substr(0, query);
    auto decoded = percent_decode(raw);
    if (!decoded) return fail("调用地址无效。");
    std::string name = std::move(*decoded);
    if (name.empty() || name.find('/') != std::string::npos)
        return fail("调用地址无效。");
    return name;
}

std::string error_body(std::string_view text) {
    return nlohmann::json{{"error", std::string(text)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tulv::shell
