// The sign-in configuration the account service serves at
// `/firebase-config.json`: the hosted sign-in project's web values that the
// login page needs (`FirebaseConfig`) and the Google desktop OAuth client.
// Read afresh for every browser sign-in, never cached; the values belong to
// the service's deployment and are tested by the sign-in that uses them.
// Any task; runs may overlap.
#pragma once

#include <string>
#include <string_view>

#include "base/async.h"
#include "base/record.h"
#include "base/result.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::firebase_config {

inline constexpr std::string_view kConfigPath = "/firebase-config.json";
inline constexpr std::string_view kInvalidConfig = "账号服务返回了无效的登录配置。";
inline constexpr std::size_t kConfigBodyLimit = 16'384;

// The four values of the hosted sign-in service's web SDK, unchanged.
struct FirebaseConfig {
    std::string api_key;
    std::string auth_domain;
    std::string project_id;
    std::string app_id;
    bool operator==(const FirebaseConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(FirebaseConfig, (), (api_key, auth_domain, project_id, app_id))
constexpr record::Rules json_rules(const FirebaseConfig*) { return {.naming = record::Naming::camel_case}; }

// The whole reply.
struct FirebaseFile {
    FirebaseConfig firebase;
    std::string google_desktop_client_id;
    std::string google_desktop_client_secret;
    bool operator==(const FirebaseFile&) const = default;
};
// The configuration's four members stand beside the Google client's two.
BOOST_DESCRIBE_STRUCT(FirebaseFile, (), (firebase, google_desktop_client_id, google_desktop_client_secret))
constexpr record::Rules json_rules(const FirebaseFile*) {
    return {.naming = record::Naming::camel_case, .fields = {{{.member = "firebase", .flatten = true}}}};
}

// One JSON object with the six text members; other keys are ignored, a
// repeated key, a missing or non-text member or trailing text refuse it
// ("账号服务返回了无效的登录配置。").
Result<FirebaseFile> read_firebase_file(std::string_view body);

// {"apiKey":…,"authDomain":…,"projectId":…,"appId":…} in this order.
std::string write_firebase_config(const FirebaseConfig& config);

// GETs the selected route's `/firebase-config.json` (10 s, 16,384 bytes, no
// bearer token) and reads it. Errors: the route table's text,
// "无法连接账号服务，请确认服务已启动后重试。", "登录配置读取失败（HTTP N）。",
// the body reader's text, or "账号服务返回了无效的登录配置。".
Task<Result<FirebaseFile>> load_firebase_file(Context& ctx);

}  // namespace tulv::account::firebase_config
