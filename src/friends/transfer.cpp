#include "friends/transfer.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/runtime.h"
#include "drops/drops_api.h"
#include "friends/delivery_records.h"
#include "net/upload_loop.h"

namespace tulv::friends {
namespace {

using Kind = TransferEnd::Kind;

// Why the direct road did not deliver: the send was cancelled (no text), or
// the reason to leave it for the cloud.
enum class DirectError { cancelled, unavailable };
// Arrived, or why not.
using DirectEnd = KindedResult<void, DirectError>;

std::unexpected<Failure<DirectError>> leave_direct(std::string reason) {
    return fail(DirectError::unavailable, std::move(reason));
}

TransferEnd failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }
TransferEnd protocol_failure() { return failed(std::string(drops::kProtocolError)); }

std::uint64_t total_of(const std::vector<drops::SendFile>& files) {
    std::uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    return total;
}

nlohmann::json creation_body(const std::vector<drops::SendFile>& files, const std::string& said) {
    auto listed = nlohmann::json::array();
    for (const auto& file : files) listed.push_back({{"name", file.name}, {"size", file.size}});
    return {{"files", std::move(listed)}, {"said", said}};
}

net::UploadLoop upload_loop(std::shared_ptr<FriendDelivery> delivery, std::size_t count, std::uint64_t total) {
    const auto& limits = delivery->host().drops->limits;
    net::UploadLoop loop;
    loop.count = count;
    loop.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    loop.tick = limits.progress_every;
    loop.stall = limits.upload_stall;
    loop.progress = [delivery, total](std::uint64_t sent) {
        emit_friend_progress(*delivery, "seal", std::min(sent, total), total);
    };
    return loop;
}

struct Answering {
    std::string address;
    drops::Peer device;
};

// The first device, in the service's order, that answers its probe.
Task<std::optional<Answering>> first_answering(std::shared_ptr<drops::DropHost> host, std::vector<drops::Peer> devices) {
    for (auto& device : devices) {
        auto address = co_await drops::probe_peer(host, device);
        if (address) co_return Answering{std::move(*address), std::move(device)};
    }
    co_return std::nullopt;
}

Task<DirectEnd> direct_road(std::shared_ptr<FriendDelivery> delivery, const Created& created,
                            const std::vector<drops::SendFile>& files, std::uint64_t total,
                            std::shared_ptr<Cancellation> cancel) {
    const auto host = delivery->host().drops;
    auto answering = co_await first_answering(host, created.devices);
    if (!answering) co_return leave_direct("offline");
    if (cancel->is_raised()) co_return fail(DirectError::cancelled, {});
    emit_friend_progress(*delivery, "verify", 0, total);

    auto client = drops::pinned_client(*host, answering->device.fingerprint, drops::PinnedUse::transfer);
    if (!client) co_return leave_direct(client.error());
    const std::string base = "https://" + answering->address + "/tulv/v1";
    auto source = co_await drops::pooled_device_id(host);
    if (!source) co_return leave_direct(source.error());

    auto request = net::build_request(*client, net::Method::post, base + "/prepare-upload");
    request.headers.emplace_back("Authorization", "Bearer " + created.token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = drops::offer_body(files, *source, created.id);
    auto response = co_await (*client)->execute(std::move(request));
    if (!response) co_return leave_direct("prepare: " + net::text_without_address(response.error()));
    if (response->status() != 200) co_return leave_direct("prepare_http_" + std::to_string(response->status()));
    auto read = co_await response->read_all(drops::kAcceptedBodyLimit, net::Overflow::fail);
    const auto accepted = read && *read ? drops::parse_accepted(**read) : std::nullopt;
    if (!accepted) co_return leave_direct(std::string(drops::kProtocolError));

    const drops::PeerSession session{base, created.token, accepted->session_id, *client};
    delivery->set_via("lan");
    delivery->set_session(session);
    emit_friend_progress(*delivery, "seal", 0, total);
    auto plan = drops::build_upload_plan(files, *accepted);
    if (!plan) co_return leave_direct(plan.error());

    auto loop = upload_loop(delivery, plan->size(), total);
    loop.upload = [session, items = std::move(*plan), sent = loop.sent](std::size_t i) {
        return drops::upload_one_file(session, items[i], sent);
    };
    auto failure = co_await net::run_upload_loop(std::move(loop));
    if (failure) co_return leave_direct(std::move(*failure));
    delivery->set_via("lan");
    co_return DirectEnd{};
}

Task<std::optional<std::string>> put_object(std::shared_ptr<net::Client> client, Target target,
                                            drops::SendFile file, net::SentCounter sent) {
    auto body = drops::open_upload_body(file.path, std::move(sent));
    if (!body) co_return body.error();
    auto request = net::build_request(client, net::Method::put, target.url);
    for (const auto& [name, value] : target.headers)
        if (name != "content-length" && name != "host") request.headers.emplace_back(name, value);
    request.streamed_body = std::move(*body);
    request.streamed_length = file.size;
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return "object: " + net::text_without_address(response.error());
    const auto status = response->status();
    if ((status >= 200 && status < 300) || status == 412) co_return std::nullopt;
    co_return "object_http_" + std::to_string(status);
}

// Every address and header is checked before the first byte goes out.
bool usable_targets(const std::vector<Target>& targets) {
    for (const auto& target : targets) {
        if (!usable_storage_url(target.url)) return false;
        for (const auto& [name, value] : target.headers)
            if (!usable_header(name, value)) return false;
    }
    return true;
}

Task<TransferEnd> cloud_road(std::shared_ptr<FriendDelivery> delivery, const Created& created,
                             const std::vector<drops::SendFile>& files, std::uint64_t total,
                             std::shared_ptr<Cancellation> cancel) {
    delivery->set_via("cloud");
    if (cancel->is_raised()) co_return TransferEnd{Kind::cancelled, 0, {}};
    auto& host = delivery->host();
    auto answer = co_await host.neighbours->call(net::Method::post, "/api/friend-files/" + created.id + "/uploads", std::nullopt);
    if (!answer) co_return failed(std::move(answer).error().text);
    auto targets = read_uploads(*answer, files.size());
    if (!targets || !usable_targets(*targets)) co_return protocol_failure();
    emit_friend_progress(*delivery, "seal", 0, total);
    auto client = host.neighbours->transfer_client();
    if (!client) co_return failed(client.error());

    auto loop = upload_loop(delivery, files.size(), total);
    loop.upload = [client = *client, targets = std::move(*targets), files, sent = loop.sent](std::size_t i) {
        return put_object(client, targets[i], files[i], sent);
    };
    auto failure = co_await net::run_upload_loop(std::move(loop));
    if (failure) co_return failed(std::move(*failure));
    auto stored = co_await host.neighbours->call(net::Method::post, "/api/friend-files/" + created.id + "/stored", std::nullopt);
    if (!stored) co_return failed(std::move(stored).error().text);
    co_return TransferEnd{Kind::delivered, total, {}};
}

bool token_char(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The whole host text must be a loopback address or "localhost": a name
// that merely begins like an address is a name.
bool loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string lower(host);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost") return true;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(lower, ec);
    return !ec && address.is_loopback();
}

}  // namespace

bool usable_storage_url(std::string_view url) {
    const auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->host().empty()) return false;
    // Boost.URL 1.81 reads "http://127.0.0.1.example/" as the host 127.0.0.1
    // with the path ".example/"; the client would reach the name. A path
    // after an authority begins with "/".
    const auto path = parsed->encoded_path();
    if (!path.empty() && path.front() != '/') return false;
    if (parsed->scheme_id() == boost::urls::scheme::https) return true;
    return parsed->scheme_id() == boost::urls::scheme::http && loopback_host(parsed->encoded_host_address());
}

bool usable_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return token_char(static_cast<unsigned char>(c)); }))
        return false;
    return std::ranges::all_of(value, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7f);
    });
}

Task<TransferEnd> friend_transfer(FriendSendJob job, std::shared_ptr<FriendDelivery> delivery,
                                  std::filesystem::path staging, std::shared_ptr<Cancellation> cancel) {
    auto& host = delivery->host();
    std::vector<drops::SendFile> files;
    for (const auto& chosen : job.files) {
        auto collected = co_await drops::collect_send_file(host.drops, chosen, staging, cancel);
        if (!collected && collected.error().kind == drops::SendError::cancelled)
            co_return TransferEnd{Kind::cancelled, 0, {}};
        if (!collected) co_return failed(std::move(collected).error().text);
        files.push_back(std::move(*collected));
    }
    const auto total = total_of(files);

    auto answer = co_await host.neighbours->call(net::Method::post, "/api/friends/" + job.handle + "/files",
                                     creation_body(files, job.said));
    if (!answer) co_return failed(std::move(answer).error().text);
    auto created = read_created(*answer);
    if (!created) co_return protocol_failure();
    host.neighbours->hide_secret(created->token);
    delivery->set_created(created->id, created->friend_info);
    emit_friend_progress(*delivery, "link", 0, 0);

    auto direct = co_await direct_road(delivery, *created, files, total, cancel);
    if (direct) co_return TransferEnd{Kind::delivered, total, {}};
    if (direct.error().kind == DirectError::cancelled) co_return TransferEnd{Kind::cancelled, 0, {}};
    host.neighbours->info("friend_file_direct_unavailable", {{"id", job.id}, {"reason", direct.error().text}});
    co_await cancel_unsent_session(delivery);
    co_return co_await cloud_road(delivery, *created, files, total, cancel);
}

}  // namespace tulv::friends
