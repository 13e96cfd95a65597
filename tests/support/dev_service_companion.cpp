#include "dev_service_companion.h"

#include <deque>
#include <mutex>

#include "dev_service_characters.h"
#include "dev_service_conversation.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kCompanionPrefix = "/api/companion/";
constexpr std::string_view kCompanionControlPrefix = "/dev/companion/";

struct DevCompanionStream {
    std::string character;
    // Whose chat history its turns come from.
    std::string account;
    std::deque<std::string> pieces;
    bool closed = false;
    // The newest chat-history position already sent as a turn.
    std::int64_t last_at = 0;
};

// "{id}" and the rest ("/state", "/events") of a path under `prefix`.
std::optional<std::pair<std::string, std::string>> split_companion_path(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(path.substr(0, slash)), std::string(path.substr(slash))};
}

std::string companion_event_text(std::string_view name, const json& data) {
    return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace

struct DevCompanion::State {
    DevService* service = nullptr;
    DevCompanionOptions options;
    mutable std::mutex mutex;
    json companion = json::object();
    std::vector<std::shared_ptr<DevCompanionStream>> streams;
    std::vector<std::pair<std::string, std::string>> waiting;  // character, text
    std::vector<std::pair<std::string, std::string>> waiting_for_account;  // account, text
    std::vector<std::optional<std::string>> since;
    std::chrono::system_clock::time_point written_at;

    std::string account(const DevRequest& request) const {
        if (options.account_of) return options.account_of(request.token.value_or(""));
        return "dev-account";
    }

    DevReply state(const DevRequest& request, const std::string& character) {
        json members{{"version", 1},
                     {"rules", {{"poseSeconds", options.pose_seconds}}},
                     {"videoReply", options.video_reply},
                     // Met on the day the account's list says: a page that
                     // counts the days together, or names her as the one
                     // who leaves for another, has them.
                     {"intimacy", {{"level", 1},
                                   {"metAt", options.met_at ? options.met_at(account(request), character) : json(kDevMetAt)},
                                   {"sleptDays", 0}}}};
        {
            std::lock_guard lock(mutex);
            members.merge_patch(companion);
        }
        const auto now = service->service_time();
        return DevReply::json(200, json{{"characterId", character},
                                        {"accountId", account(request)},
                                        {"serverNow", now < 0 ? 0 : now},
                                        {"assetsRevision", 1},
                                        {"companion", std::move(members)}});
    }

    // Chat-history answers after `last_at` as turn events.
    std::vector<std::string> new_turns(DevCompanionStream& stream) {
        std::vector<std::string> out;
        // Each stored turn goes out whole, as the history lists it, with the
        // cursor the client resumes from.
        for (const auto& record : dev_chat_history(service->store(), stream.account, stream.character)) {
            const auto at = record.value("at", std::int64_t{0});
            if (at <= stream.last_at) continue;
            stream.last_at = at;
            if (record.value("pending", false)) continue;
            json turn = record;
            turn["synced"] = std::to_string(at);
            out.push_back(companion_event_text("turn", turn));
        }
        return out;
    }

    DevReply events(const DevRequest& request, const std::string& character) {
        std::optional<std::string> cursor;
        if (const auto form = dev_read_form(request.query); form && form->contains("since")) cursor = form->at("since");
        auto stream = std::make_shared<DevCompanionStream>();
        stream->character = character;
        stream->account = service->players().player_of(request.bearer());
        if (options.before_history) options.before_history(stream->account);
        // A resumed stream starts after its cursor; a fresh one after what
        // the history holds now.
        stream->last_at = cursor ? std::strtoll(cursor->c_str(), nullptr, 10) : latest_at(*stream);
        {
            std::lock_guard lock(mutex);
            since.push_back(cursor);
            for (auto* queue : {&waiting, &waiting_for_account}) {
                const std::string& mine = queue == &waiting ? character : stream->account;
                for (auto it = queue->begin(); it != queue->end();) {
                    if (it->first == mine) {
                        stream->pieces.push_back(std::move(it->second));
                        it = queue->erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            streams.push_back(stream);
        }
        DevReply reply;
        reply.headers.emplace_back("Content-Type", "text/event-stream");
        reply.live = [this, stream]() -> DevLivePoll {
            for (auto& turn : new_turns(*stream)) {
                std::lock_guard lock(mutex);
                stream->pieces.push_back(std::move(turn));
            }
            std::lock_guard lock(mutex);
            DevLivePoll poll;
            while (!stream->pieces.empty()) {
                poll.piece += stream->pieces.front();
                stream->pieces.pop_front();
            }
            if (!poll.piece.empty()) written_at = std::chrono::system_clock::now();
            poll.ended = stream->closed;
            if (poll.ended) std::erase(streams, stream);
            return poll;
        };
        return reply;
    }

    std::int64_t latest_at(const DevCompanionStream& stream) const {
        const json list = dev_chat_history(service->store(), stream.account, stream.character);
        return list.empty() ? 0 : list.back().value("at", std::int64_t{0});
    }

    // To the open streams whose `member` is `key` (their character or
    // account), else to the first such stream that opens.
    void push(std::string DevCompanionStream::*member, const std::string& key, std::string raw) {
        std::lock_guard lock(mutex);
        bool delivered = false;
        for (auto& stream : streams) {
            if ((*stream).*member != key || stream->closed) continue;
            stream->pieces.push_back(raw);
            delivered = true;
        }
        auto& queue = member == &DevCompanionStream::character ? waiting : waiting_for_account;
        if (!delivered) queue.emplace_back(key, std::move(raw));
    }
};

void DevCompanion::push(std::string_view character, std::string raw) {
    m_state->push(&DevCompanionStream::character, std::string(character), std::move(raw));
}

void DevCompanion::push_event(std::string_view character, std::string_view name, const json& data) {
    push(character, companion_event_text(name, data));
}

void DevCompanion::push_event_to_account(std::string_view account, std::string_view name, const json& data) {
    m_state->push(&DevCompanionStream::account, std::string(account), companion_event_text(name, data));
}

void DevCompanion::close_streams() {
    std::lock_guard lock(m_state->mutex);
    for (auto& stream : m_state->streams) stream->closed = true;
}

void DevCompanion::set_companion(const json& members) {
    std::lock_guard lock(m_state->mutex);
    m_state->companion.merge_patch(members);
}

std::vector<std::optional<std::string>> DevCompanion::since_values() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->since;
}

std::chrono::system_clock::time_point DevCompanion::written_at() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->written_at;
}

std::size_t DevCompanion::open_streams() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->streams.size();
}

DevCompanion add_companion_endpoints(DevService& service, DevCompanionOptions options) {
    auto state = std::make_shared<DevCompanion::State>();
    state->service = &service;
    state->options = std::move(options);
    service.route("GET", std::string(kCompanionPrefix) + "*", [state](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "unauthorized");
        const auto parts = split_companion_path(request.path, kCompanionPrefix);
        if (!parts) return DevReply::error(404, "not_found");
        if (parts->second == "/state") return state->state(request, parts->first);
        if (parts->second == "/events") return state->events(request, parts->first);
        return DevReply::error(404, "not_found");
    });
    service.route("POST", std::string(kCompanionControlPrefix) + "*", [state](const DevRequest& request) {
        const auto parts = split_companion_path(request.path, kCompanionControlPrefix);
        if (!parts || parts->second != "/events") return DevReply::error(404, "not_found");
        state->push(&DevCompanionStream::character, parts->first, request.body);
        return DevReply::json(200, json{{"pushed", request.body.size()}});
    });
    return DevCompanion(std::move(state));
}

}  // namespace tulv::testing
