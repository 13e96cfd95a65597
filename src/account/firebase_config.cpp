#include "account/firebase_config.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "account/verify.h"
#include "net/gateway.h"
#include "app/app.h"
#include "base/json.h"

namespace tulv::account::firebase_config {
namespace {

constexpr std::chrono::seconds kConfigLimit{10};

}  // namespace

Result<FirebaseFile> read_firebase_file(std::string_view body) {
    auto value = json_io::parse_strict(body);
    if (!value || !value->is_object()) return fail(std::string(kInvalidConfig));
    bool complete = true;
    auto text = [&](const char* key) {
        const auto found = value->find(key);
        if (found == value->end() || !found->is_string()) {
            complete = false;
            return std::string();
        }
        return found->get<std::string>();
    };
    FirebaseFile file{{text("apiKey"), text("authDomain"), text("projectId"), text("appId")},
                      text("googleDesktopClientId"),
                      text("googleDesktopClientSecret")};
    if (!complete) return fail(std::string(kInvalidConfig));
    return file;
}

std::string write_firebase_config(const FirebaseConfig& config) {
    json_io::OrderedWriter out;
    write_firebase_config(out, config);
    return out.take();
}

void write_firebase_config(json_io::OrderedWriter& out, const FirebaseConfig& config) {
    out.begin_object();
    out.key("apiKey");
    out.string(config.api_key);
    out.key("authDomain");
    out.string(config.auth_domain);
    out.key("projectId");
    out.string(config.project_id);
    out.key("appId");
    out.string(config.app_id);
    out.end_object();
}

Task<Result<FirebaseFile>> load_firebase_file(app::App& app) {
    auto base = net::gateway::service_url(app.core().data_dir);
    if (!base) co_return fail(base.error());
    if (!*base) co_return fail(std::string(net::gateway::kNoService));
    auto request = net::gateway::service_get(app.sign_in().service_http, **base + std::string(kConfigPath));
    request.timeout = kConfigLimit;
    auto sent = co_await net::gateway::gateway_send(std::move(request));
    if (!sent) co_return fail(std::string(verify::kUnreachable));
    const auto status = sent->status();
    if (status < 200 || status > 299) co_return fail("登录配置读取失败（HTTP " + std::to_string(status) + "）。");
    auto body = co_await net::gateway::read_limited_body(*sent, kConfigBodyLimit);
    if (!body) co_return fail(body.error());
    co_return read_firebase_file(*body);
}

}  // namespace tulv::account::firebase_config
