#include "drops/drops_api.h"

#include <boost/asio.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <cerrno>
#include <cstdio>

#include "base/runtime.h"
#include "drops/zip_writer.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kUploadReadPiece = 256 * 1024;

std::string query_encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

}  // namespace

Result<net::BodySource> open_upload_body(const std::filesystem::path& path, net::SentCounter sent) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return fail(unreadable_errno(errno));
    std::shared_ptr<std::FILE> owned(file, [](std::FILE* f) { std::fclose(f); });
    return net::BodySource([owned, sent](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        const auto n = std::fread(buffer, 1, std::min(capacity, kUploadReadPiece), owned.get());
        if (n == 0 && std::ferror(owned.get())) return fail(unreadable_errno(errno));
        sent->fetch_add(n);
        return n;
    });
}

Task<std::optional<std::string>> upload_one_file(PeerSession session, UploadItem item, net::SentCounter sent) {
    auto body = open_upload_body(item.path, std::move(sent));
    if (!body) co_return body.error();
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/upload?sessionId=" + query_encoded(session.session_id) +
                                          "&fileId=" + query_encoded(item.file_id) + "&token=" + query_encoded(item.token));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.streamed_body = std::move(*body);
    request.streamed_length = item.size;
    auto response = co_await session.client->execute(std::move(request));
    if (!response) co_return "upload: " + net::text_without_address(response.error());
    if (response->status() != 200) co_return "upload_http_" + std::to_string(response->status());
    co_return std::nullopt;
}

Task<bool> send_session_cancel(PeerSession session, std::chrono::milliseconds limit) {
    auto request = net::build_request(session.client, net::Method::post,
                                      session.base + "/cancel?sessionId=" + query_encoded(session.session_id));
    request.headers.emplace_back("Authorization", "Bearer " + session.bearer);
    request.timeout = limit;
    auto response = co_await session.client->execute(std::move(request));
    co_return response.has_value();
}

}  // namespace tulv::drops
