#include "dev_service_tasks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "base/ids.h"
#include "base/utf8.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kTasksDocument = "tasks";
constexpr std::string_view kTasksPrefix = "/api/tasks/";
constexpr std::string_view kRunsPrefix = "/api/workspace/runs/";

// "{id}{suffix}" after a prefix, the id a service id; none otherwise.
std::optional<std::string> id_between(std::string_view path, std::string_view prefix, std::string_view suffix) {
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) return std::nullopt;
    if (path.size() < prefix.size() + suffix.size()) return std::nullopt;
    std::string id(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
    if (!is_uuid_v7_hex(id)) return std::nullopt;
    return id;
}

bool has_bearer(const DevRequest& request) {
    const std::string* authorization = request.header("authorization");
    return request.token || (authorization && authorization->starts_with("Bearer "));
}

}  // namespace

std::string dev_task_reply(std::string_view said) { return "好，这件事交给我：" + std::string(said); }
std::string dev_task_done_reply(std::string_view title) { return "做好了：" + std::string(title); }
std::string dev_delivery_line(std::string_view title) { return "交给你的东西做好了：" + std::string(title) + "。"; }

struct DevTasks::State {
    DevService* service = nullptr;
    mutable std::mutex mutex;
    std::vector<std::string> stopped;
    std::int64_t last_ms = 0;
    // Who takes over the lists of a folder from before tasks were kept per
    // account; none: they stay as they are.
    std::function<std::string()> older_owner;

    // The document: {"lists": {account: {character: [task ids, newest
    // first]}}, "tasks": {id: task, its "account" among its members},
    // "threads": {id: [entries]}, "runs": {run id: {"shown": whether a list
    // showed it running, "handed": whether a chat line handed its delivery
    // over}}}: "runs" holds the runs the service started itself, which
    // finish on their own. A folder from before holds a character's list
    // right under "lists" (an array there), its tasks without an account.
    json load() const {
        json all = service->store().load(std::string(kTasksDocument));
        for (const char* member : {"lists", "tasks", "threads", "runs"})
            if (!all.contains(member) || !all[member].is_object()) all[member] = json::object();
        return all;
    }
    void save(json all) { service->store().save(std::string(kTasksDocument), std::move(all)); }

    // Seconds on whole milliseconds (the cursor comes back with three
    // decimals), each entry after the one before.
    double next_at() {
        const auto now = service->service_time() * 1000;
        last_ms = std::max(now, last_ms + 1);
        return static_cast<double>(last_ms) / 1000;
    }

    std::string account_of(const DevRequest& request) const { return service->players().player_of(request.bearer()); }

    // The lists of the older form become the account's when it is the one
    // that takes them over (a list of a character it already has keeps its
    // own); called without the lock, as the owner's lookup takes the
    // accounts' own.
    void adopt_older(const std::string& account) {
        std::function<std::string()> owner;
        {
            std::lock_guard lock(mutex);
            owner = older_owner;
        }
        if (!owner || account.empty() || owner() != account) return;
        std::lock_guard lock(mutex);
        json all = load();
        json& lists = all["lists"];
        bool adopted = false;
        for (auto it = lists.begin(); it != lists.end();) {
            if (!it.value().is_array()) {
                ++it;
                continue;
            }
            json& mine = lists[account];
            if (!mine.is_object()) mine = json::object();
            for (const auto& id : it.value())
                if (id.is_string() && all["tasks"].contains(id.get<std::string>()))
                    all["tasks"][id.get<std::string>()]["account"] = account;
            if (!mine.contains(it.key())) mine[it.key()] = std::move(it.value());
            it = lists.erase(it);
            adopted = true;
        }
        if (adopted) save(std::move(all));
    }

    // Whether the task is the account's.
    static bool owns(const json& all, const std::string& account, const std::string& task) {
        const auto found = all["tasks"].find(task);
        return found != all["tasks"].end() && found->is_object() && found->value("account", json()) == account;
    }

    // A task with a run is work on the computer, its run in `run_status`.
    std::string add(json& all, const std::string& account, const std::string& character, const DevTaskSeed& seed) {
        const std::string id = new_uuid_v7_hex();
        all["tasks"][id] = json{{"id", id},
                                {"account", account},
                                {"character", character},
                                {"title", seed.title},
                                {"group", seed.group},
                                {"unread", seed.unread},
                                {"status", "active"},
                                {"kind", seed.run ? "work" : "reminder"},
                                {"run", seed.run ? json{{"id", *seed.run}, {"status", seed.run_status}, {"step", ""}}
                                                 : json(nullptr)}};
        json& lists = all["lists"][account];
        if (!lists.is_object()) lists = json::object();
        json& list = lists[character];
        if (!list.is_array()) list = json::array();
        list.insert(list.begin(), id);
        all["threads"][id] = json::array();
        return id;
    }

    void say(json& all, const std::string& task, std::string_view kind, std::string_view text) {
        all["threads"][task].push_back(json{{"kind", kind}, {"at", next_at()}, {"text", text}});
    }

    // A task she takes on is work on the computer that she has begun.
    std::string take_on(json& all, const std::string& account, const std::string& character, std::string_view said) {
        const std::string run = new_uuid_v7_hex();
        const std::string id = add(all, account, character,
                                   {.title = std::string(utf8::take_scalars(said, 24)), .group = "working", .run = run});
        all["runs"][run] = json{{"shown", false}, {"handed", false}};
        return id;
    }

    // Her run is done: the task is filed as done, unread, with her word in
    // its thread.
    void finish(json& all, const std::string& task) {
        json& record = all["tasks"][task];
        record["run"]["status"] = "succeeded";
        record["group"] = "done";
        record["unread"] = true;
        say(all, task, "reply", dev_task_done_reply(record.value("title", "")));
    }

    // Whether the task is the account's with the character.
    static bool of(const json& all, const std::string& task, const std::string& account, const std::string& character) {
        return !task.empty() && owns(all, account, task) && all["tasks"][task]["character"] == character;
    }

    // The service's own runs of the account's character that are still
    // running, with their tasks.
    std::vector<std::pair<std::string, std::string>> running(const json& all, const std::string& account,
                                                             const std::string& character) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [run, _] : all["runs"].items()) {
            const std::string task = task_of_run(all, run);
            if (!of(all, task, account, character)) continue;
            if (all["tasks"][task]["run"].value("status", "") == "running") out.emplace_back(run, task);
        }
        return out;
    }

    // A list read moves her work on: a run an earlier list showed running is
    // done now.
    void advance(json& all, const std::string& account, const std::string& character) {
        for (const auto& [run, task] : running(all, account, character)) {
            if (all["runs"][run]["shown"] == true) finish(all, task);
            all["runs"][run]["shown"] = true;
        }
    }

    // Finishes her running work and gives the delivery of the oldest run
    // not handed over yet.
    std::optional<json> hand_over(const std::string& account, const std::string& character) {
        adopt_older(account);
        std::lock_guard lock(mutex);
        json all = load();
        for (const auto& [run, task] : running(all, account, character)) finish(all, task);
        std::optional<json> out;
        for (auto& [run, kept] : all["runs"].items()) {
            const std::string task = task_of_run(all, run);
            if (out || kept["handed"] == true || !of(all, task, account, character) ||
                all["tasks"][task]["run"].value("status", "") != "succeeded")
                continue;
            kept["handed"] = true;
            out = json{{"run", run}, {"title", all["tasks"][task].value("title", "")}};
        }
        save(std::move(all));
        return out;
    }

    json list(const json& all, const std::string& account, const std::string& character) const {
        json out = json::array();
        const auto lists = all["lists"].find(account);
        if (lists == all["lists"].end() || !lists->is_object()) return out;
        if (const auto found = lists->find(character); found != lists->end() && found->is_array())
            for (const auto& id : *found) {
                // Whose it is stays the service's own.
                json task = all["tasks"][id.get<std::string>()];
                task.erase("account");
                out.push_back(std::move(task));
            }
        return out;
    }

    DevReply thread_page(const DevRequest& request, const std::string& account, const std::string& task) {
        std::optional<double> before;
        const auto form = dev_read_form(request.query);
        if (!form) return DevReply::error(400, "invalid_before");
        if (const auto found = form->find("before"); found != form->end()) {
            char* end = nullptr;
            before = std::strtod(found->second.c_str(), &end);
            if (found->second.empty() || *end != '\0' || *before < 0) return DevReply::error(400, "invalid_before");
        }
        std::lock_guard lock(mutex);
        const json all = load();
        if (!owns(all, account, task)) return DevReply::error(404, "unknown_task");
        std::vector<json> older;
        const auto ms = [](double seconds) { return std::llround(seconds * 1000); };
        for (const auto& entry : all["threads"][task])
            if (!before || ms(entry["at"].get<double>()) < ms(*before)) older.push_back(entry);
        const bool more = older.size() > kDevThreadPage;
        const auto first = more ? older.end() - kDevThreadPage : older.begin();
        return DevReply::json(200, json{{"task", all["tasks"][task]},
                                        {"entries", json(std::vector<json>(first, older.end()))},
                                        {"more", more}});
    }

    DevReply thread_turn(const std::string& account, const std::string& character, const json& body) {
        adopt_older(account);
        const json input = body.value("input", json::object());
        const std::string said = input.value("text", "");
        const std::string asked = body.contains("task") && body["task"].is_string() ? body["task"].get<std::string>() : "";
        std::string task = asked;
        {
            std::lock_guard lock(mutex);
            json all = load();
            if (asked == "new") {
                task = take_on(all, account, character, said);
            } else if (!of(all, asked, account, character)) {
                return DevReply::error(404, "unknown_task");
            }
            say(all, task, "said", said);
            say(all, task, "reply", dev_task_reply(said));
            save(std::move(all));
        }
        return DevTurnStream().task(task).reply(dev_task_reply(said)).done().answer();
    }

    DevReply handle(const DevRequest& request) {
        if (!has_bearer(request)) return DevReply::error(401, "session_invalid");
        const std::string account = account_of(request);
        adopt_older(account);
        if (request.method == "GET" && request.path == "/api/tasks") {
            const auto form = dev_read_form(request.query);
            if (!form) return DevReply::error(400, "invalid_character");
            const auto character = form->find("character");
            if (character == form->end() || !is_uuid_v7_hex(character->second))
                return DevReply::error(400, "invalid_character");
            std::lock_guard lock(mutex);
            json all = load();
            advance(all, account, character->second);
            json tasks = list(all, account, character->second);
            save(std::move(all));
            return DevReply::json(200, json{{"tasks", std::move(tasks)}});
        }
        if (request.method == "GET") {
            if (const auto task = id_between(request.path, kTasksPrefix, "/thread"))
                return thread_page(request, account, *task);
            if (const auto run = id_between(request.path, kRunsPrefix, "/delivery")) return delivery(account, *run);
        }
        if (request.method == "POST") {
            if (const auto task = id_between(request.path, kTasksPrefix, "/seen")) return seen(account, *task);
            if (const auto run = id_between(request.path, kRunsPrefix, "/stop")) return stop(account, *run);
        }
        return DevReply::error(404, "not_found");
    }

    DevReply seen(const std::string& account, const std::string& task) {
        std::lock_guard lock(mutex);
        json all = load();
        if (!owns(all, account, task)) return DevReply::error(404, "unknown_task");
        all["tasks"][task]["unread"] = false;
        save(std::move(all));
        return DevReply::json(200, json::object());
    }

    // The task whose run this is, or empty text.
    std::string task_of_run(const json& all, const std::string& run) const {
        for (const auto& [id, task] : all["tasks"].items())
            if (task["run"].is_object() && task["run"].value("id", "") == run) return id;
        return {};
    }

    // A stopped run's task waits for the player again.
    DevReply stop(const std::string& account, const std::string& run) {
        std::lock_guard lock(mutex);
        json all = load();
        const std::string task = task_of_run(all, run);
        if (task.empty() || !owns(all, account, task)) return DevReply::error(404, "unknown_run");
        all["tasks"][task]["run"]["status"] = "stopped";
        all["tasks"][task]["group"] = "kept";
        stopped.push_back(run);
        save(std::move(all));
        return DevReply::json(200, json::object());
    }

    DevReply delivery(const std::string& account, const std::string& run) {
        std::lock_guard lock(mutex);
        const json all = load();
        const std::string task = task_of_run(all, run);
        if (task.empty() || !owns(all, account, task)) return DevReply::error(404, "unknown_run");
        const std::string title = all["tasks"][task].value("title", "");
        return DevReply::text(200,
                              "<!doctype html>\n<html lang=\"zh\"><meta charset=\"utf-8\"><title>" + title +
                                  "</title><body><h1>" + title + "</h1><p>这是她为你做好的。</p></body></html>\n",
                              "text/html; charset=utf-8");
    }
};

std::string DevTasks::add_task(const std::string& account, const std::string& character, const DevTaskSeed& seed) {
    std::lock_guard lock(m_state->mutex);
    json all = m_state->load();
    const std::string id = m_state->add(all, account, character, seed);
    for (int i = 0; i < seed.entries; ++i)
        m_state->say(all, id, i % 2 == 0 ? "said" : "reply", "第" + std::to_string(i) + "句");
    m_state->save(std::move(all));
    return id;
}

json DevTasks::task(const std::string& id) const {
    std::lock_guard lock(m_state->mutex);
    const json all = m_state->load();
    return all["tasks"].contains(id) ? all["tasks"][id] : json(nullptr);
}

json DevTasks::tasks(const std::string& account, const std::string& character) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->list(m_state->load(), account, character);
}

std::vector<json> DevTasks::thread(const std::string& task) const {
    std::lock_guard lock(m_state->mutex);
    const json all = m_state->load();
    if (!all["threads"].contains(task)) return {};
    return all["threads"][task].get<std::vector<json>>();
}

std::optional<json> DevTasks::hand_over(const std::string& account, const std::string& character) {
    return m_state->hand_over(account, character);
}

void DevTasks::adopt_older_for(std::function<std::string()> owner) {
    std::lock_guard lock(m_state->mutex);
    m_state->older_owner = std::move(owner);
}

std::vector<std::string> DevTasks::stopped() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stopped;
}

DevTasks add_task_endpoints(DevService& service, DevConversation& conversation) {
    auto state = std::make_shared<DevTasks::State>();
    state->service = &service;
    // A document this service cannot read is kept aside, never written over.
    if (const json document = service.store().load(std::string(kTasksDocument)); !document.is_object()) {
        std::fprintf(stderr, "dev_service: tasks.json is not a task list this service can read; it is kept as "
                             "tasks-unreadable.json and the tasks start empty\n");
        service.store().save("tasks-unreadable", document);
        service.store().save(std::string(kTasksDocument), json::object());
    }
    const auto handle = [state](const DevRequest& request) { return state->handle(request); };
    service.route("GET", "/api/tasks", handle);
    service.route("GET", std::string(kTasksPrefix) + "*", handle);
    service.route("POST", std::string(kTasksPrefix) + "*", handle);
    service.route("GET", std::string(kRunsPrefix) + "*", handle);
    service.route("POST", std::string(kRunsPrefix) + "*", handle);
    conversation.answer_thread_turns(
        [state](const std::string& account, const std::string& character, const json& body, const std::string&) {
            return state->thread_turn(account, character, body);
        });
    return DevTasks(state);
}

}  // namespace tulv::testing
