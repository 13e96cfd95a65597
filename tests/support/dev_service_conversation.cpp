#include "dev_service_conversation.h"

#include "dev_service_films.h"
#include "fake_service_host.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>

#include "base/ids.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "/api/characters/";
constexpr std::string_view kHistoryDocument = "chat-history";

struct Target {
    std::string character;
    std::string rest;  // after the character id: "/turns", "/history", ...
};

std::optional<Target> split_target(std::string_view path) {
    if (!path.starts_with(kPrefix)) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return Target{std::string(path.substr(0, slash)), std::string(path.substr(slash))};
}

std::string_view plain_line(std::string_view kind) {
    if (kind == "arrival") return "我来啦。";
    if (kind == "summon") return "你叫我？我在。";
    if (kind == "outreach") return "想起你了，过来看看。";
    if (kind == "friend_file") return "文件我帮你送过去了。";
    return "嗯？";
}

// A folder from before histories were kept per account holds a character's
// list at the top of the document, where an account's histories now stand.
bool older_list(const json& member) { return member.is_array(); }

}  // namespace

json dev_chat_history(DevStore& store, const std::string& account, const std::string& character) {
    const json all = store.load(std::string(kHistoryDocument));
    if (!all.is_object() || !all.contains(account)) return json::array();
    const json& histories = all.at(account);
    if (!histories.is_object() || !histories.contains(character) || !histories.at(character).is_array())
        return json::array();
    return histories.at(character);
}

struct DevConversation::State {
    DevService* service = nullptr;
    mutable std::mutex mutex;
    std::mutex store_mutex;
    std::deque<DevReply> queued;
    std::vector<json> turns;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> receipts;
    std::function<json(const std::string&, const std::string&)> told;
    std::function<DevReply(const std::string&, const std::string&, const json&, const std::string&)> thread_turns;
    std::function<std::optional<DevSaidAnswer>(const std::string&, const std::string&, const std::string&)> said_answer;
    // The (account, character) pairs that have met: each arrives once per
    // account.
    std::set<std::pair<std::string, std::string>> arrived;
    // The seed of one account, settled at its first request.
    struct OwnedSeed {
        std::function<std::string()> owner;
        std::string character;
        DevHistorySeed seed;
        bool settled = false;
    };
    std::optional<OwnedSeed> owned_seed;

    std::string account_of(const DevRequest& request) const { return service->players().player_of(request.bearer()); }

    // Appends the records to the account's history with the character, each
    // at the position after the last; with `only_to_empty`, only when it
    // holds none yet. `adopt_older`: the lists of the older form become the
    // account's first (a list the account already has keeps its own).
    void remember(const std::string& account, const std::string& character, std::vector<json> records,
                  bool only_to_empty = false, bool adopt_older = false) {
        std::lock_guard lock(store_mutex);
        auto& store = service->store();
        json all = store.load(std::string(kHistoryDocument));
        if (!all.is_object()) all = json::object();
        json& histories = all[account];
        if (!histories.is_object()) histories = json::object();
        if (adopt_older) {
            for (auto it = all.begin(); it != all.end();)
                if (older_list(it.value()) && it.key() != account) {
                    if (!histories.contains(it.key())) histories[it.key()] = std::move(it.value());
                    it = all.erase(it);
                } else {
                    ++it;
                }
        }
        json& list = histories[character];
        if (!list.is_array()) list = json::array();
        if (!(only_to_empty && !list.empty()))
            for (auto& record : records) {
                record["at"] = list.empty() ? 1 : list.back().value("at", std::int64_t{0}) + 1;
                if (!record.contains("id")) record["id"] = new_uuid_v7_hex();
                list.push_back(std::move(record));
            }
        store.save(std::string(kHistoryDocument), std::move(all));
    }

    void settle(const std::string& account) {
        std::optional<OwnedSeed> due;
        {
            std::lock_guard lock(mutex);
            if (!owned_seed || owned_seed->settled || account.empty()) return;
            due = owned_seed;
        }
        // Called without the lock: the owner's lookup takes the accounts' own.
        if (due->owner() != account) return;
        {
            std::lock_guard lock(mutex);
            if (owned_seed->settled) return;
            owned_seed->settled = true;
        }
        remember(account, due->character, dev_history_turns(due->seed), true, true);
    }

    DevReply turn(const DevRequest& request, const std::string& character) {
        const std::string account = account_of(request);
        settle(account);
        json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return DevReply::error(400, "invalid_turn");
        const json input = body.value("input", json::object());
        const std::string kind = input.value("kind", "");
        const std::string said = kind == "said" ? input.value("text", "") : "";
        std::optional<DevReply> scripted;
        std::function<DevReply(const std::string&, const std::string&, const json&, const std::string&)> thread_answer;
        std::function<std::optional<DevSaidAnswer>(const std::string&, const std::string&, const std::string&)> said_hook;
        std::string key;
        // The stored turn carries the id the client opened it with, so that
        // the chat matches the record to the turn it shows live.
        json record = dev_turn_record(said, "");
        {
            std::lock_guard lock(mutex);
            turns.push_back(body);
            if (const auto* sent_key = request.header("idempotency-key")) {
                keys.push_back(*sent_key);
                record["id"] = *sent_key;
                key = *sent_key;
            }
            if (!queued.empty()) {
                scripted = std::move(queued.front());
                queued.pop_front();
            }
            thread_answer = thread_turns;
            said_hook = said_answer;
        }
        // A task thread's turn belongs to its task, not to the chat history.
        const bool thread = body.contains("thread") && body["thread"] == true;
        if (thread && scripted) return std::move(*scripted);
        if (thread && thread_answer) return thread_answer(account, character, body, key);
        if (scripted) {
            if (!said.empty()) remember(account, character, {std::move(record)});
            return std::move(*scripted);
        }
        if (kind == "arrival") {
            std::lock_guard lock(mutex);
            if (!arrived.emplace(account, character).second) return DevReply::error(409, "already_met");
        }
        std::string line = kind == "said" ? dev_plain_reply(said) : std::string(plain_line(kind));
        // The arrival's line carries the claim in its first bubble.
        json extra = kind == "arrival" ? json{{"claim", 1}} : json::object();
        if (kind == "said" && said_hook)
            if (auto answered = said_hook(account, character, said)) {
                line = std::move(answered->line);
                extra = std::move(answered->extra);
            }
        record["reply"] = line;
        remember(account, character, {std::move(record)});
        return DevTurnStream().reply(line, extra).done().answer();
    }

    // What is ready for the receipt's account is told to it, whichever
    // character took the turn.
    DevReply presented(const DevRequest& request, const std::string& character, const std::string& turn_id) {
        std::function<json(const std::string&, const std::string&)> tell;
        {
            std::lock_guard lock(mutex);
            receipts.emplace_back(character, turn_id);
            tell = told;
        }
        return DevReply::json(200, json{{"friendFiles", tell ? tell(account_of(request), character) : json::array()}});
    }

    DevReply history(const DevRequest& request, const std::string& character) {
        std::optional<double> before;
        const auto form = dev_read_form(request.query);
        if (!form) return DevReply::error(400, "invalid_before");
        if (const auto found = form->find("before"); found != form->end()) {
            const std::string* text = &found->second;
            char* end = nullptr;
            const double value = std::strtod(text->c_str(), &end);
            if (text->empty() || *end != '\0') return DevReply::error(400, "invalid_before");
            before = value;
        }
        const std::string account = account_of(request);
        settle(account);
        const json list = dev_chat_history(service->store(), account, character);
        json turns = json::array();
        bool more = false;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (before && !(static_cast<double>(it->value("at", std::int64_t{0})) < *before)) continue;
            if (turns.size() == kDevHistoryPage) {
                more = true;
                break;
            }
            turns.push_back(*it);
        }
        json page{{"turns", turns}, {"more", more}};
        if (!before) page["cursor"] = "history-" + std::to_string(list.size());
        return DevReply::json(200, page);
    }
};

DevTurnStream& DevTurnStream::event(std::string_view name, std::string_view data) {
    std::string record = "event: " + std::string(name) + "\n";
    if (!data.empty()) record += "data: " + std::string(data) + "\n";
    record += "\n";
    return raw(std::move(record));
}

DevTurnStream& DevTurnStream::task(std::string_view id) { return event("task", json{{"id", id}}.dump()); }

DevTurnStream& DevTurnStream::reply(std::string_view text, const json& extra) {
    json line{{"text", text}, {"emotion", "calm"}, {"tone", "gentle"}, {"motion", "still"}};
    for (const auto& [key, value] : extra.items()) line[key] = value;
    return event("reply", line.dump());
}

DevTurnStream& DevTurnStream::speech(std::string_view audio) {
    return event("speech", json{{"audio", audio}, {"marks", json::array({0.0, 0.5})}}.dump());
}

DevTurnStream& DevTurnStream::media(std::string_view id, std::string_view kind, std::string_view status) {
    return event("media", json{{"id", id}, {"kind", kind}, {"status", status}}.dump());
}

DevTurnStream& DevTurnStream::done() { return event("done", "{}"); }

DevTurnStream& DevTurnStream::error(std::string_view code) { return event("error", json{{"error", code}}.dump()); }

DevTurnStream& DevTurnStream::raw(std::string bytes) {
    m_bytes += bytes;
    m_events.push_back(std::move(bytes));
    return *this;
}

DevReply DevTurnStream::answer() const {
    DevReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    for (const auto& piece : m_events) reply.chunks.emplace_back(std::chrono::milliseconds(0), piece);
    // An empty stream still needs a chunk for the chunked form.
    if (reply.chunks.empty()) reply.chunks.emplace_back(std::chrono::milliseconds(0), "\n");
    return reply;
}

DevReply DevTurnStream::broken(std::size_t sent) const {
    DevReply reply = DevReply::text(200, m_bytes, "text/event-stream");
    reply.cut_after = sent;
    return reply;
}

std::string dev_plain_reply(std::string_view said) { return "我听到了：" + std::string(said); }

json dev_turn_record(std::string_view said, std::string_view reply) {
    return json{{"said", said}, {"reply", reply}, {"pending", false}};
}

std::vector<json> dev_history_turns(const DevHistorySeed& seed) {
    std::vector<json> records;
    for (int i = 0; i < seed.turns; ++i) {
        const std::string said = "第" + std::to_string(i) + "句";
        records.push_back(dev_turn_record(said, dev_plain_reply(said)));
    }
    if (seed.film) {
        auto record = dev_turn_record("还记得那天吗？", "");
        record["film"] = {{"id", new_uuid_v7_hex()}, {"seconds", 59.6}, {"summary", "我们一起看海的那天"}};
        records.push_back(std::move(record));
    }
    if (seed.media) {
        const auto media = [](std::string_view kind, std::string_view status) {
            return json{{"id", new_uuid_v7_hex()}, {"status", status}, {"kind", kind}, {"caption", ""}, {"seconds", 0}};
        };
        auto making = dev_turn_record("拍张照片给我吧", "好，等我一下。");
        making["media"] = media("photo", "pending");
        auto made = dev_turn_record("录段视频好吗", "录好啦。");
        made["media"] = media("video", "ready");
        records.push_back(std::move(making));
        records.push_back(std::move(made));
    }
    if (seed.film_cards) {
        auto moment = dev_turn_record("再放一次那段吧", "");
        moment["film"] = {{"id", kDevMomentId}, {"seconds", 10}, {"summary", "傍晚的小公园"}};
        const auto ready = [](std::string_view id, std::string_view kind, double seconds) {
            return json{{"id", id}, {"status", "ready"}, {"kind", kind}, {"caption", ""}, {"seconds", seconds}};
        };
        auto photo = dev_turn_record("今天的天空好看吗？", "拍给你看。");
        photo["media"] = ready(kDevChatPhotoId, "photo", 0);
        auto video = dev_turn_record("动起来呢？", "录了三秒。");
        video["media"] = ready(kDevChatVideoId, "video", 3);
        for (auto* record : {&moment, &photo, &video}) records.push_back(std::move(*record));
    }
    if (seed.pending) {
        auto waiting = dev_turn_record("你在做什么？", "");
        waiting["pending"] = true;
        records.push_back(std::move(waiting));
    }
    return records;
}

void DevConversation::seed_history(const std::string& account, const std::string& character,
                                   const DevHistorySeed& seed) {
    m_state->remember(account, character, dev_history_turns(seed));
}

void DevConversation::seed_for_owner(std::function<std::string()> owner, std::string character, DevHistorySeed seed) {
    std::lock_guard lock(m_state->mutex);
    m_state->owned_seed = State::OwnedSeed{std::move(owner), std::move(character), seed};
}

void DevConversation::settle(const std::string& account) { m_state->settle(account); }

void DevConversation::queue_turn(DevReply reply) {
    std::lock_guard lock(m_state->mutex);
    m_state->queued.push_back(std::move(reply));
}

std::vector<json> DevConversation::turns() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->turns;
}

std::vector<std::string> DevConversation::said_lines() const {
    std::vector<std::string> out;
    for (const auto& turn : turns()) {
        const auto input = turn.value("input", json::object());
        if (input.value("kind", "") == "said") out.push_back(input.value("text", ""));
    }
    return out;
}

std::vector<std::string> DevConversation::turn_keys() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->keys;
}

std::vector<std::pair<std::string, std::string>> DevConversation::receipts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->receipts;
}

void DevConversation::answer_thread_turns(std::function<DevReply(const std::string&, const std::string&, const json&, const std::string&)> answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->thread_turns = std::move(answer);
}

void DevConversation::answer_said(std::function<std::optional<DevSaidAnswer>(const std::string&, const std::string&, const std::string&)> answer) {
    std::lock_guard lock(m_state->mutex);
    m_state->said_answer = std::move(answer);
}

void DevConversation::tell_friend_files(std::function<json(const std::string&, const std::string&)> told) {
    std::lock_guard lock(m_state->mutex);
    m_state->told = std::move(told);
}

DevConversation add_conversation_endpoints(DevService& service) {
    auto state = std::make_shared<DevConversation::State>();
    state->service = &service;
    const auto route = [state](const DevRequest& request) -> DevReply {
        auto target = split_target(request.path);
        if (!target) return DevReply::error(404, "not_found");
        // A signed request carries its checked token; a service that checks
        // no signatures takes the bearer header as it stands.
        const std::string* authorization = request.header("authorization");
        const bool bearer = request.token || (authorization && authorization->starts_with("Bearer "));
        if (!bearer) return DevReply::error(401, "session_invalid");
        if (!is_uuid_v7_hex(target->character)) return DevReply::error(404, "unknown_character");
        const std::string& rest = target->rest;
        if (request.method == "POST" && rest == "/turns") return state->turn(request, target->character);
        constexpr std::string_view kTurns = "/turns/";
        constexpr std::string_view kPresented = "/presented";
        if (request.method == "POST" && rest.starts_with(kTurns) && rest.ends_with(kPresented) &&
            rest.size() > kTurns.size() + kPresented.size()) {
            const std::string turn = rest.substr(kTurns.size(), rest.size() - kTurns.size() - kPresented.size());
            if (!is_uuid_v7_hex(turn)) return DevReply::error(404, "unknown_turn");
            return state->presented(request, target->character, turn);
        }
        if (request.method == "GET" && rest == "/history") return state->history(request, target->character);
        return DevReply::error(404, "not_found");
    };
    service.route("POST", std::string(kPrefix) + "*", route);
    service.route("GET", std::string(kPrefix) + "*", route);
    return DevConversation(state);
}

net::ServiceHandle dev_session_service(std::filesystem::path data_dir, std::shared_ptr<net::routes::RouteTable> routes,
                                       log::Logger logger, Executor executor, std::shared_ptr<net::Client> client,
                                       std::string url, std::string token) {
    auto service = std::make_shared<net::ServiceContext>();
    service->data_dir = std::move(data_dir);
    service->routes = std::move(routes);
    service->logger = std::move(logger);
    service->executor = std::move(executor);
    service->service_http = client;
    service->probe_http = std::move(client);
    service->host = std::make_shared<FakeServiceHost>(net::SavedSignIn{std::move(url), std::move(token)});
    return service;
}

}  // namespace tulv::testing
