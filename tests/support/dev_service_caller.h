// Requests to the development service over real sockets, signed as the
// program signs them, one at a time on an I/O context of the caller's own:
// for the tests of the service's endpoints. Main thread of the test.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"

namespace tulv::testing {

struct DevAnswer {
    unsigned status = 0;
    std::string body;
};

// Signed requests as the program sends them.
class DevCaller {
public:
    explicit DevCaller(const DevService& service) : m_url(service.url()) {
        m_client = net::make_client(m_io.get_executor(), net::service_client_config()).value();
    }

    DevAnswer send(net::Method method, const std::string& path, std::optional<nlohmann::json> body = std::nullopt,
                const std::string& token = {}) {
        if (!body) return send_raw(method, path, std::nullopt, "", token);
        return send_raw(method, path, body->dump(), "application/json", token);
    }
    // A POST of `bytes` as `type`.
    DevAnswer send_bytes(const std::string& path, std::string bytes, const std::string& type, const std::string& token) {
        return send_raw(net::Method::post, path, std::move(bytes), type, token);
    }

private:
    DevAnswer send_raw(net::Method method, const std::string& path, std::optional<std::string> body,
                       const std::string& type, const std::string& token) {
        auto request = net::build_request(m_client, method, m_url + path);
        request.timeout = std::chrono::seconds(10);
        if (body) {
            request.body = std::move(*body);
            request.headers.emplace_back("Content-Type", type);
        }
        if (!token.empty()) {
            const std::string time = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
            const std::string verb = method == net::Method::get ? "GET" : "POST";
            request.headers.emplace_back("Authorization", "Bearer " + token);
            request.headers.emplace_back("x-tulv-client", "desktop/test");
            request.headers.emplace_back("x-tulv-time", time);
            // The query is signed apart from the path, as the program signs it.
            const auto query = path.find('?');
            request.headers.emplace_back(
                "x-tulv-sign", dev_signature(verb, path.substr(0, query),
                                             query == std::string::npos ? "" : path.substr(query + 1), time, token));
        }
        auto job = [](std::shared_ptr<net::Client> client, net::Request request) -> Task<DevAnswer> {
            auto reply = co_await client->execute(std::move(request));
            if (!reply) co_return DevAnswer{0, reply.error().text};
            auto text = co_await net::read_body(*reply, 1u << 20, net::Overflow::fail);
            co_return DevAnswer{reply->status(), text ? text->value_or("") : text.error().text};
        };
        m_io.restart();
        auto future = asio::co_spawn(m_io, job(m_client, std::move(request)), asio::use_future);
        m_io.run();
        return future.get();
    }

public:
    // The e-mail code sign-in; the token, or empty text.
    std::string sign_in(const std::string& email) {
        send(net::Method::post, "/api/session/email-code", nlohmann::json{{"email", email}, {"turnstileToken", "t"}});
        const auto granted = send(net::Method::post, "/api/session/email-code/verify",
                                  nlohmann::json{{"email", email}, {"code", std::string(kDevEmailCode)}});
        if (granted.status != 200) return {};
        return nlohmann::json::parse(granted.body).value("token", "");
    }

private:
    std::string m_url;
    asio::io_context m_io;
    std::shared_ptr<net::Client> m_client;
};

// An answer's body as JSON (discarded when it is not JSON).
inline nlohmann::json body_of(const DevAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

}  // namespace tulv::testing
