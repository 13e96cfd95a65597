#include "dev_service_connections.h"

#include <map>
#include <mutex>

#include "base/ids.h"
#include "shell/config.h"

namespace tulv::testing {

struct DevConnections::State {
    explicit State(DevStore& store) : store(store), document(store.load("connections")) {
        if (!document.is_object()) document = nlohmann::json::object();
        for (const char* member : {"accounts", "links"})
            if (!document.contains(member) || !document[member].is_object()) document[member] = nlohmann::json::object();
    }

    nlohmann::json& of(std::string_view account) {
        auto& list = document["accounts"][std::string(account)];
        if (!list.is_array()) list = nlohmann::json::array();
        return list;
    }
    void keep() { store.save("connections", document); }

    DevStore& store;
    mutable std::mutex mutex;
    // {"accounts": {account: [connection]}, "links": {link id: {account, toolkit, marked}}}
    nlohmann::json document;
    bool never_mark = false;
    std::map<std::string, std::string, std::less<>> emails{{"gmail", "mo@gmail.example"},
                                                           {"googlecalendar", "mo@calendar.example"}};
};

std::vector<nlohmann::json> DevConnections::connections(std::string_view account) const {
    std::lock_guard lock(m_state->mutex);
    const auto& list = m_state->of(account);
    return {list.begin(), list.end()};
}

std::string DevConnections::add(std::string_view account, std::string toolkit, std::string status, std::string email) {
    std::lock_guard lock(m_state->mutex);
    auto id = new_uuid_v7_hex();
    m_state->of(account).push_back({{"id", id}, {"toolkit", toolkit}, {"status", status}, {"email", email}});
    m_state->keep();
    return id;
}

void DevConnections::never_mark() {
    std::lock_guard lock(m_state->mutex);
    m_state->never_mark = true;
}

void DevConnections::set_email(std::string toolkit, std::string email) {
    std::lock_guard lock(m_state->mutex);
    m_state->emails[std::move(toolkit)] = std::move(email);
}

namespace {

constexpr std::string_view kLinkPage = "/dev/connect/";
constexpr std::string_view kSessions = "/dev/sessions/";
constexpr std::string_view kConnections = "/api/connections/";

// Percent-encodes everything but the unreserved characters.
std::string query_value(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

nlohmann::json connection_body(const DevRequest& request) { return nlohmann::json::parse(request.body, nullptr, false); }

}  // namespace

DevConnections add_connection_endpoints(DevService& service) {
    auto state = std::make_shared<DevConnections::State>(service.store());
    auto caller = [&service](const DevRequest& request) { return service.players().player_of(request.bearer()); };

    service.route("GET", "/api/connections", [state, caller](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "session_invalid");
        std::lock_guard lock(state->mutex);
        return DevReply::json(200, {{"connections", state->of(caller(request))}});
    });

    service.route("POST", "/api/connections", [state, caller, &service](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "session_invalid");
        const auto body = connection_body(request);
        if (!body.is_object() || !body.value("locale", nlohmann::json()).is_string() ||
            !body.value("toolkit", nlohmann::json()).is_string())
            return DevReply::error(400, "invalid_request");
        const auto toolkit = body["toolkit"].get<std::string>();
        if (toolkit != "gmail" && toolkit != "googlecalendar") return DevReply::error(400, "unknown_toolkit");
        const auto link = new_uuid_v7_hex();
        std::lock_guard lock(state->mutex);
        state->document["links"][link] = {{"account", caller(request)}, {"toolkit", toolkit}, {"marked", false}};
        state->keep();
        return DevReply::json(200, {{"url", service.url() + std::string(kLinkPage) + link}});
    });

    // The page the browser opens: the outside authorisation, done at once.
    service.route("GET", std::string(kLinkPage) + "*", [state, &service](const DevRequest& request) {
        const auto link = request.path.substr(kLinkPage.size());
        std::lock_guard lock(state->mutex);
        auto& links = state->document["links"];
        if (!links.contains(link)) return DevReply::text(404, "no such link");
        if (!state->never_mark) links[link]["marked"] = true;
        state->keep();
        const auto back = shell::config::deep_link_scheme() + "://connect?session_uri=" +
                          query_value(service.url() + std::string(kSessions) + link);
        auto reply = DevReply::text(303, "<a href=\"" + back + "\">back</a>", "text/html");
        reply.headers.push_back({"location", back});
        return reply;
    });

    service.route("POST", "/api/connections/complete", [state, caller, &service](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "session_invalid");
        const auto body = connection_body(request);
        const auto session = body.is_object() ? body.value("sessionUri", nlohmann::json()) : nlohmann::json();
        const std::string prefix = service.url() + std::string(kSessions);
        if (!session.is_string() || !session.get<std::string>().starts_with(prefix))
            return DevReply::error(400, "invalid_session");
        const auto link = session.get<std::string>().substr(prefix.size());
        std::lock_guard lock(state->mutex);
        auto& links = state->document["links"];
        if (!links.contains(link) || links[link].value("account", "") != caller(request))
            return DevReply::error(400, "invalid_session");
        if (!links[link].value("marked", false)) return DevReply::json(200, {{"status", "pending"}});
        const auto toolkit = links[link].value("toolkit", "");
        state->of(caller(request)).push_back(
            {{"id", new_uuid_v7_hex()}, {"toolkit", toolkit}, {"status", "active"}, {"email", state->emails[toolkit]}});
        links.erase(link);
        state->keep();
        return DevReply::json(200, {{"status", "active"}});
    });

    service.route("POST", std::string(kConnections) + "*/disconnect", [state, caller](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "session_invalid");
        const auto rest = std::string_view(request.path).substr(kConnections.size());
        const auto id = rest.substr(0, rest.find('/'));
        std::lock_guard lock(state->mutex);
        auto& list = state->of(caller(request));
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->value("id", "") != id) continue;
            list.erase(it);
            state->keep();
            return DevReply::text(204, "");
        }
        return DevReply::error(404, "not_found");
    });

    return DevConnections(std::move(state));
}

}  // namespace tulv::testing
