#include "dev_service_diary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/ids.h"
#include "base/utf8.h"
#include "dev_service_first_facts.h"

namespace tulv::testing {

using nlohmann::json;

struct DevDiary::State {
    DevService* service = nullptr;
    std::mutex mutex;
    // The account that takes over the records of a folder from before
    // diaries were kept per account, and what it is given at its first
    // request of this service's lifetime.
    std::function<std::string()> owner;
    std::function<void(DevDiary&, const std::string&)> first;
    bool settled = false;

    // The account's record with the character, made when missing; under
    // the lock.
    static json& record(json& document, const std::string& account, const std::string& character) {
        json& accounts = document["accounts"];
        if (!accounts.is_object()) accounts = json::object();
        json& mine = accounts[account];
        if (!mine.is_object()) mine = json::object();
        json& kept = mine[character];
        if (!kept.is_object()) kept = json{{"days", json::object()}, {"memories", json::array()}, {"portrait", nullptr}};
        return kept;
    }
    // Loads the document, lets `edit` change one record, keeps it.
    template <class F>
    auto change(const std::string& account, const std::string& character, F edit) {
        std::lock_guard lock(mutex);
        json document = service->store().load("diary");
        auto answer = edit(record(document, account, character));
        service->store().save("diary", std::move(document));
        return answer;
    }
    json read(const std::string& account, const std::string& character) {
        std::lock_guard lock(mutex);
        json document = service->store().load("diary");
        return record(document, account, character);
    }

    // A folder from before holds one record per character at the top of the
    // document, whoever played: they become the account's (a character it
    // has a record of already keeps its own, and the older one stays).
    void adopt_older(const std::string& account) {
        std::lock_guard lock(mutex);
        json document = service->store().load("diary");
        bool adopted = false;
        for (auto it = document.begin(); it != document.end();) {
            if (it.key() == "accounts" || !it.value().is_object()) {
                ++it;
                continue;
            }
            json& mine = document["accounts"][account];
            if (!mine.is_object()) mine = json::object();
            if (mine.contains(it.key())) {
                ++it;
                continue;
            }
            mine[it.key()] = std::move(it.value());
            it = document.erase(it);
            adopted = true;
        }
        if (adopted) service->store().save("diary", std::move(document));
    }

    // The owner's first request: what is older becomes its, then it is
    // given what `first` gives. Called without the lock: the owner's lookup
    // takes the accounts' own.
    void settle(const std::shared_ptr<State>& self, const std::string& account) {
        std::function<std::string()> who;
        std::function<void(DevDiary&, const std::string&)> give;
        {
            std::lock_guard lock(mutex);
            if (settled || !owner || account.empty()) return;
            who = owner;
            give = first;
        }
        if (who() != account) return;
        {
            std::lock_guard lock(mutex);
            if (settled) return;
            settled = true;
        }
        adopt_older(account);
        DevDiary diary(self);
        if (give) give(diary, account);
    }

    // The memories the player's first-run answers make, once per account
    // and character, from the first look after the answers were saved.
    void learn_first_run(const std::string& account, const std::string& character) {
        if (account.empty()) return;
        const DevPlayer player = service->players().get(account);
        if (player.profile.is_null()) return;
        const auto facts = dev_first_run_facts(player, character);
        change(account, character, [&](json& kept) {
            // A record from before kept the accounts it learned from.
            const json older = kept.value("learnedFrom", json::array());
            if (kept.value("learned", false) || (older.is_array() && std::ranges::find(older, json(account)) != older.end()))
                return 0;
            kept["learned"] = true;
            for (const auto& [subject, text] : facts)
                kept["memories"].push_back({{"id", new_uuid_v7_hex()}, {"subject", subject}, {"text", text},
                                            {"written", service->service_time()}, {"manual", false}});
            return 0;
        });
    }
};

namespace {

// The path's segments: "/api/characters/x/days" gives api, characters, x, days.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        path.remove_prefix(path.front() == '/' ? 1 : 0);
        const auto slash = path.find('/');
        out.emplace_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return out;
}

// The query's `key`; empty text when the query has none or does not read.
std::string query_member(const DevRequest& request, const std::string& key) {
    auto form = dev_read_form(request.query).value_or(std::map<std::string, std::string>{});
    return form[key];
}

std::string date_of(std::int64_t seconds) {
    const std::time_t t = seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// The kinds of a day's entries, as the calendar's lenses name them: a
// fact's log as "fact", a milestone also by its event.
json lenses_of(const json& day) {
    std::set<std::string> kinds;
    for (const auto& entry : day.value("entries", json::array())) {
        if (!entry.is_object() || !entry.contains("kind") || !entry["kind"].is_string()) continue;
        const std::string kind = entry["kind"];
        kinds.insert(kind == "fact_log" ? "fact" : kind);
        const json payload = entry.value("payload", json::object());
        if (kind == "milestone" && payload.is_object() && payload.value("event", json()).is_string())
            kinds.insert(payload["event"].get<std::string>());
    }
    return json(kinds);
}

json summary_of(const std::string& day, const json& record) {
    return json{{"day", day}, {"mood", record.value("mood", json())}, {"lenses", lenses_of(record)}};
}

// Consecutive days with a record ending at today (or yesterday).
int streak_of(const json& days, const std::string& today, std::int64_t now) {
    int streak = 0;
    std::int64_t at = now;
    if (!days.contains(today)) at -= 86400;
    while (days.contains(date_of(at))) {
        ++streak;
        at -= 86400;
    }
    return streak;
}

// Takes the records with that `id` out of a list; whether there was one.
bool remove_by_id(json& list, const std::string& id) {
    if (!list.is_array()) return false;
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const json& r) { return r.value("id", "") == id; }),
               list.end());
    return list.size() != before;
}

bool signed_in(const DevRequest& request) { return !request.bearer().empty(); }

}  // namespace

void DevDiary::set_day(std::string_view account, std::string_view character, std::string day, const json& record) {
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        kept["days"][day] = record;
        return 0;
    });
}

void DevDiary::set_days(std::string_view account, std::string_view character, const json& days) {
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        for (const auto& [day, record] : days.items()) kept["days"][day] = record;
        return 0;
    });
}

void DevDiary::note_said(std::string_view account, std::string_view character, std::string_view said) {
    if (account.empty()) return;
    // The owner's seed first: a day of its own would read as a diary it wrote.
    m_state->settle(m_state, std::string(account));
    const std::int64_t now = m_state->service->service_time();
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        json& days = kept["days"];
        const std::string today = date_of(now);
        if (days.contains(today)) return 0;
        days[today] = json{{"mood", "calm"},
                           {"entries", json::array({{{"id", new_uuid_v7_hex()},
                                                     {"kind", "episode"},
                                                     {"created", now},
                                                     {"title", "今天聊了天"},
                                                     {"body", std::string(utf8::take_scalars(said, 60))}}})}};
        return 0;
    });
}

void DevDiary::set_portrait(std::string_view account, std::string_view character, const json& portrait) {
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        kept["portrait"] = portrait;
        return 0;
    });
}

json DevDiary::add_memory(std::string_view account, std::string_view character, std::string subject, std::string text) {
    const json memory{{"id", new_uuid_v7_hex()}, {"subject", std::move(subject)}, {"text", std::move(text)},
                      {"written", m_state->service->service_time()}, {"manual", false}};
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        kept["memories"].push_back(memory);
        return 0;
    });
    return memory;
}

void DevDiary::mark_seeded(std::string_view account, std::string_view character, int edition) {
    m_state->change(std::string(account), std::string(character), [&](json& kept) {
        kept["seeded"] = edition;
        return 0;
    });
}

json DevDiary::kept(std::string_view account, std::string_view character) const {
    return m_state->read(std::string(account), std::string(character));
}

void DevDiary::settle_for_owner(std::function<std::string()> owner,
                                std::function<void(DevDiary&, const std::string& account)> first) {
    std::lock_guard lock(m_state->mutex);
    m_state->owner = std::move(owner);
    m_state->first = std::move(first);
}

std::string dev_today(const DevService& service) { return date_of(service.service_time()); }

std::string dev_diary_date(std::int64_t seconds) { return date_of(seconds); }

DevDiary add_diary_endpoints(DevService& service) {
    auto state = std::make_shared<DevDiary::State>();
    state->service = &service;
    {
        // A document this service cannot read is kept aside, never written over.
        const json document = service.store().load("diary");
        if (!document.is_object() || (document.contains("accounts") && !document["accounts"].is_object())) {
            std::fprintf(stderr, "dev_service: diary.json is not a diary this service can read; it is kept as "
                                 "diary-unreadable.json and the diaries start empty\n");
            service.store().save("diary-unreadable", document);
            service.store().save("diary", json::object());
        }
    }
    const auto refuse = [](const DevRequest& request) -> std::optional<DevReply> {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return std::nullopt;
    };
    // The caller's account, its first request settled.
    const auto account_of = [state](const DevRequest& request) {
        const std::string account = state->service->players().player_of(request.bearer());
        state->settle(state, account);
        return account;
    };

    service.route("GET", "/api/characters/*/calendar", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const std::string month = query_member(request, "month");
        const json kept = state->read(account_of(request), segments(request.path)[2]);
        const json& days = kept["days"];
        const std::int64_t now = state->service->service_time();
        const std::string today = date_of(now);
        json listed = json::array();
        json on_this_day = json::array();
        for (const auto& [day, record] : days.items()) {
            if (day.starts_with(month)) listed.push_back(summary_of(day, record));
            if (day.substr(4) == today.substr(4) && day < today) on_this_day.push_back(day);
        }
        json answer{{"today", today}, {"total", days.size()}, {"streak", streak_of(days, today, now)},
                    {"onThisDay", on_this_day}, {"days", listed}};
        if (!days.empty()) answer["first"] = days.begin().key();
        return DevReply::json(200, answer);
    });

    service.route("GET", "/api/characters/*/days", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const std::string from = query_member(request, "from");
        const std::string to = query_member(request, "to");
        const json kept = state->read(account_of(request), segments(request.path)[2]);
        json listed = json::array();
        json answer = json::object();
        for (const auto& [day, record] : kept["days"].items()) {
            if (day < from) answer["prevActiveDay"] = day;
            else if (day <= to) {
                json shown = record;
                shown["day"] = day;
                listed.push_back(shown);
            } else if (!answer.contains("nextActiveDay")) answer["nextActiveDay"] = day;
        }
        answer["days"] = listed;
        return DevReply::json(200, answer);
    });

    service.route("POST", "/api/characters/*/days/*/entries/*/delete", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const auto parts = segments(request.path);
        const bool found = state->change(account_of(request), parts[2], [&](json& kept) {
            json& day = kept["days"][parts[4]];
            if (!day.is_object()) {
                kept["days"].erase(parts[4]);
                return false;
            }
            return remove_by_id(day["entries"], parts[6]);
        });
        if (!found) return DevReply::error(404, "entry_not_found");
        return DevReply::json(200, json{{"ok", true}});
    });

    service.route("POST", "/api/characters/*/days/*/erase", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const auto parts = segments(request.path);
        const bool found =
            state->change(account_of(request), parts[2], [&](json& kept) { return kept["days"].erase(parts[4]) > 0; });
        if (!found) return DevReply::error(404, "day_not_found");
        return DevReply::json(200, json{{"ok", true}});
    });

    service.route("GET", "/api/characters/*/memories", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const std::string character = segments(request.path)[2];
        const std::string account = account_of(request);
        state->learn_first_run(account, character);
        const json kept = state->read(account, character);
        return DevReply::json(200, json{{"memories", kept["memories"]}, {"portrait", kept["portrait"]}});
    });

    service.route("POST", "/api/characters/*/memories", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.value("text", json()).is_string() || !body.value("subject", json()).is_string())
            return DevReply::error(422, "memory_invalid");
        const json memory{{"id", new_uuid_v7_hex()}, {"subject", body["subject"]}, {"text", body["text"]},
                          {"written", state->service->service_time()}, {"manual", true}};
        state->change(account_of(request), segments(request.path)[2], [&](json& kept) {
            kept["memories"].push_back(memory);
            return 0;
        });
        return DevReply::json(200, memory);
    });

    service.route("POST", "/api/characters/*/memories/*", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const auto parts = segments(request.path);
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.value("text", json()).is_string()) return DevReply::error(422, "memory_invalid");
        const json revised = state->change(account_of(request), parts[2], [&](json& kept) {
            for (json& memory : kept["memories"]) {
                if (memory.value("id", "") != parts[4]) continue;
                memory["text"] = body["text"];
                memory["written"] = state->service->service_time();
                memory["manual"] = true;
                return memory;
            }
            return json();
        });
        if (revised.is_null()) return DevReply::error(404, "memory_not_found");
        return DevReply::json(200, revised);
    });

    service.route("POST", "/api/characters/*/memories/*/forget", [state, refuse, account_of](const DevRequest& request) {
        if (auto no = refuse(request)) return *no;
        const auto parts = segments(request.path);
        const bool found = state->change(account_of(request), parts[2],
                                         [&](json& kept) { return remove_by_id(kept["memories"], parts[4]); });
        if (!found) return DevReply::error(404, "memory_not_found");
        return DevReply::json(200, json{{"ok", true}});
    });

    return DevDiary(std::move(state));
}

}  // namespace tulv::testing
