#include "account/firebase_config.h"

#include <chrono>

#include "account/verify.h"
#include "net/gateway.h"
#include "account/context.h"
#include "base/record_json.h"

namespace tulv::account::firebase_config {
namespace {

constexpr std::chrono::seconds kConfigLimit{10};

}  // namespace

Result<FirebaseFile> read_firebase_file(std::string_view body) {
    auto file = record::read_json<FirebaseFile>(body);
    if (!file) return fail(std::string(kInvalidConfig));
    return file;
}

std::string write_firebase_config(const FirebaseConfig& config) { return record::write_json(config); }

Task<Result<FirebaseFile>> load_firebase_file(Context& ctx) {
    auto base = net::gateway::service_url(ctx.routes);
    if (!base) co_return fail(base.error());
    if (!*base) co_return fail(std::string(net::gateway::kNoService));
    auto request = net::gateway::service_get(ctx.sign_in.service_http, **base + std::string(kConfigPath));
    request.timeout = kConfigLimit;
    auto sent = co_await net::gateway::gateway_send(ctx.service(), std::move(request));
    if (!sent) co_return fail(std::string(verify::kUnreachable));
    const auto status = sent->status();
    if (status < 200 || status > 299) co_return fail("登录配置读取失败（HTTP " + std::to_string(status) + "）。");
    auto body = co_await net::gateway::read_limited_body(*sent, kConfigBodyLimit);
    if (!body) co_return fail(body.error());
    co_return read_firebase_file(*body);
}

}  // namespace tulv::account::firebase_config
