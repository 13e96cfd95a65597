#include "shell/media_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tulv::shell {
namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kHost = "127.0.0.1:4000";

// What the server makes of a head: an error text, a refusal, or a target.
std::string read_and_route(std::string_view bytes) {
    auto head = parse_media_head(bytes);
    if (!head) return "error: " + head.error();
    const auto target = resolve_media_target(*head, kHost, kToken);
    std::string out = head->method + (head->keep_alive ? " keep " : " close ") + head->range.value_or("-") + " " +
                      std::to_string(head->body_bytes) + " ";
    if (auto* refusal = std::get_if<MediaRefusal>(&target)) return out + std::to_string(refusal->status) + " " + std::string(refusal->text);
    if (auto* stream = std::get_if<MediaStreamTarget>(&target)) return out + "stream " + stream->path;
    return out + "asset " + std::get<MediaAssetTarget>(target).path;
}

std::string head_bytes(std::string_view line, std::string_view headers = "Host: 127.0.0.1:4000\r\n") {
    return std::string(line) + "\r\n" + std::string(headers) + "\r\n";
}

TEST(MediaRequest, ChecksTheTokenFirstThenHostAndPath) {
    const std::string t(kToken);
    struct Case {
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {head_bytes("GET /" + t + "/stream/a%20b?x#y HTTP/1.1"), "GET keep - 0 stream /a%20b"},
        {head_bytes("GET /" + t + "/stream HTTP/1.1"), "GET keep - 0 stream /"},
        {head_bytes("GET /" + t + "/asset/%2Ftmp%2Fa.mp4 HTTP/1.0"), "GET close - 0 asset /tmp/a.mp4"},
        {head_bytes("HEAD /" + t + "/asset/a HTTP/1.1", "Host: 127.0.0.1:4000\r\nRange: bytes=1-2\r\n"),
         "HEAD keep bytes=1-2 0 asset a"},
        {head_bytes("GET /" + t + "/stream/a HTTP/1.1", "Host: 127.0.0.1:4000\r\nRange: bytes=1-2\xe9\r\n"),
         "GET keep - 0 stream /a"},
        {head_bytes("POST /" + t + "/stream/a HTTP/1.1", "Host: 127.0.0.1:4000\r\nContent-Length: 5\r\n"),
         "POST keep - 5 stream /a"},
        // The token before anything else: a wrong Host behind a wrong token
        // is not even looked at.
        {head_bytes("GET /" + std::string(32, 'f') + "/stream/a HTTP/1.1", "Host: elsewhere\r\n"), "GET keep - 0 403 拒绝访问。"},
        {head_bytes("GET /" + t.substr(1) + "/stream/a HTTP/1.1"), "GET keep - 0 403 拒绝访问。"},
        {head_bytes("GET /" + t + "x/stream/a HTTP/1.1"), "GET keep - 0 403 拒绝访问。"},
        {head_bytes("GET " + t + "/stream/a HTTP/1.1"), "GET keep - 0 403 拒绝访问。"},
        {head_bytes("GET /" + t + "/stream/a HTTP/1.1", "Host: localhost:4000\r\n"), "GET keep - 0 403 拒绝访问。"},
        {head_bytes("GET /" + t + " HTTP/1.1"), "GET keep - 0 404 找不到该资源。"},
        {head_bytes("GET /" + t + "?/stream HTTP/1.1"), "GET keep - 0 404 找不到该资源。"},
        {head_bytes("GET /" + t + "/streams HTTP/1.1"), "GET keep - 0 404 找不到该资源。"},
        {head_bytes("PUT /" + t + "/asset/a HTTP/1.1"), "PUT keep - 0 405 仅支持读取。"},
        {head_bytes("GET /" + t + "/asset/%00 HTTP/1.1"), "GET keep - 0 400 地址无效。"},
        {head_bytes("GET /" + t + "/asset/%4 HTTP/1.1"), "GET keep - 0 400 地址无效。"},
        // Heads the server refuses before routing.
        {head_bytes("GET / HTTP/1.1", "Host: x\r\nTransfer-Encoding: chunked\r\n"), "error: 媒体请求不能带分块正文。"},
        {head_bytes("GET / HTTP/1.1", "Host: x\r\nContent-Length: 65537\r\n"), "error: 媒体请求正文过长。"},
        {"GET / HTTP/1.1\r\nHost: x\r\n", "error: 媒体请求头不完整。"},
        {head_bytes("GET / HTTP/1.1", "Host: x\r\n" + std::string(kMediaHeadLimit, 'a') + "\r\n"), "error: 媒体请求头过长。"},
        {"", "error: 媒体请求头不完整。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(read_and_route(c.bytes), c.want);
    }
    const auto garbled = read_and_route(head_bytes("GET\x01/ HTTP/1.1"));
    EXPECT_TRUE(garbled.starts_with("error: 媒体请求无法解析：")) << garbled;
}

}  // namespace
}  // namespace tulv::shell
