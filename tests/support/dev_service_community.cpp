#include "dev_service_community.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/read_file.h"
#include "dev_service_characters.h"
#include "dev_service_creations.h"
#include "dev_service_media.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

constexpr std::string_view kListPath = "/api/community/characters";
constexpr std::size_t kMaxLimit = 50;
constexpr std::string_view kCommunityStore = "community";

// The square's own pictures: its travellers wear these in turn.
struct Picture {
    std::string_view id;
    std::string_view file;
};
constexpr Picture kPictures[] = {
    {"0193c0de0d0170008000000000000001", "rain-portrait.png"},
    {"0193c0de0d0170008000000000000002", "star-hub.png"},
    {"0193c0de0d0170008000000000000003", "ash-hub.jpg"},
};

constexpr std::string_view kGenders[] = {"female", "male", "other"};

std::string traveller_id(std::size_t n) {
    std::string id = "0193c0de0c0170008000000000000000";
    const std::string digits = std::to_string(n);
    id.replace(id.size() - digits.size(), digits.size(), digits);
    return id;
}

bool in_english(std::string_view locale) { return locale.starts_with("en"); }

}  // namespace

struct DevCommunity::State {
    DevService* service = nullptr;
    mutable std::mutex mutex;
    // Oldest first; each entry holds both languages' texts.
    std::vector<json> square;
    // Cursors carry this number: older ones no longer count.
    unsigned cursor_generation = 1;
    // Published later, newest last: kept in the store.
    std::vector<json> published;

    std::string picture(std::size_t n) const {
        return service->url() + "/media/" + std::string(kPictures[n % std::size(kPictures)].id);
    }

    void seed() {
        struct Known {
            std::string_view id, zh, en, gender, creator, zh_about, en_about, zh_first, en_first;
            int chatting;
        };
        const Known known[] = {
            {kDevRain, "小雨", "Rain", "female", "雨季工作室", "在窗边听雨长大。", "Grew up listening to rain by the window.",
             "今天也下雨了呢，你带伞了吗？", "It is raining again today. Did you bring an umbrella?", 5210},
            {kDevAsh, "阿树", "Ash", "male", "林间", "图书馆的常客。", "A regular at the library.", "……你也喜欢这本书？",
             "...You like this book too?", 3120},
            {kDevStar, "星野", "Star", "other", "夜行社", "只在夜里醒来。", "Wakes only at night.", "晚上好，旅人。",
             "Good evening, traveller.", 880},
        };
        // The travellers are the oldest; the catalogue's three the newest.
        for (std::size_t n = 1; n + std::size(known) <= kDevSquareSize; ++n) {
            const std::string number = std::to_string(n);
            square.push_back({{"id", traveller_id(n)},
                              {"zh", {{"name", "旅人" + number}, {"description", "广场上的第 " + number + " 位旅人。"}}},
                              {"en", {{"name", "Traveller " + number}, {"description", "Traveller number " + number + " of the square."}}},
                              {"gender", kGenders[n % std::size(kGenders)]},
                              {"pictureUrl", picture(n)},
                              {"idle", nullptr},
                              {"creator", "广场"},
                              {"chatting", static_cast<int>(n * 7 % 40)},
                              {"age", 18 + static_cast<int>(n % 9)}});
        }
        for (const auto& k : known) {
            json entry = {{"id", k.id},
                          {"zh", {{"name", k.zh}, {"about", k.zh_about}, {"firstMes", k.zh_first}}},
                          {"en", {{"name", k.en}, {"about", k.en_about}, {"firstMes", k.en_first}}},
                          {"gender", k.gender},
                          {"pictureUrl", picture(square.size())},
                          {"idle", nullptr},
                          {"creator", k.creator},
                          {"chatting", k.chatting},
                          {"age", 20}};
            entry["zh"]["description"] = k.zh_about;
            entry["en"]["description"] = k.en_about;
            square.push_back(std::move(entry));
        }
    }

    // The page's card: the locale's texts over the common fields.
    static json card(const json& entry, std::string_view locale, bool profile, const std::string& caller) {
        json out = json::object();
        for (const auto& [key, value] : entry.items())
            if (key != "zh" && key != "en" && key != "owner") out[key] = value;
        const json& texts = entry.contains("zh") ? entry[in_english(locale) && entry.contains("en") ? "en" : "zh"] : json::object();
        for (const auto& [key, value] : texts.items()) out[key] = value;
        for (const char* key : {"name", "description"})
            if (!out.contains(key)) out[key] = "";
        if (!out.contains("asleep")) out["asleep"] = nullptr;
        if (!profile) {
            for (const char* key : {"about", "personality", "firstMes", "age"}) out.erase(key);
            return out;
        }
        const bool mine = entry.contains("owner") && entry["owner"] == caller;
        out["mine"] = mine;
        out["listed"] = entry.value("listed", true);
        for (const char* key : {"about", "personality", "firstMes"})
            if (!out.contains(key)) out[key] = nullptr;
        if (!out.contains("age")) out["age"] = nullptr;
        return out;
    }

    // The players' published creations come last: they are the newest;
    // with an `owner`, that player's unlisted ones among them.
    std::vector<json> all(std::string_view owner = {}) const {
        std::vector<json> out = square;
        for (const auto& p : published) {
            std::erase_if(out, [&](const json& e) { return e["id"] == p["id"]; });
            out.push_back(p);
        }
        for (const auto& creation : dev_published_creations(service->store(), owner)) out.push_back(creation);
        return out;
    }

    static bool matches(const json& entry, std::string_view words) {
        if (words.empty()) return true;
        const auto holds = [&](const json& texts) {
            for (const char* key : {"name", "description"})
                if (texts.contains(key) && texts[key].is_string() &&
                    texts[key].get<std::string>().find(words) != std::string::npos)
                    return true;
            return false;
        };
        return holds(entry) || (entry.contains("zh") && holds(entry["zh"])) || (entry.contains("en") && holds(entry["en"]));
    }

    // "<generation>.<offset>", or none when this service did not give it.
    std::optional<std::size_t> offset_of(std::string_view cursor) const {
        const auto dot = cursor.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        unsigned generation = 0;
        std::size_t offset = 0;
        const auto g = std::from_chars(cursor.data(), cursor.data() + dot, generation);
        const auto o = std::from_chars(cursor.data() + dot + 1, cursor.data() + cursor.size(), offset);
        if (g.ec != std::errc() || g.ptr != cursor.data() + dot || o.ec != std::errc() ||
            o.ptr != cursor.data() + cursor.size() || generation != cursor_generation)
            return std::nullopt;
        return offset;
    }

    DevReply page(const DevRequest& request) const {
        const auto form = dev_read_form(request.query);
        if (!form) return DevReply::error(400, "invalid_query");
        const auto arg = [&](const char* name) -> std::optional<std::string> {
            const auto found = form->find(name);
            return found == form->end() ? std::nullopt : std::optional(found->second);
        };
        const std::string locale = arg("locale").value_or("zh");
        const std::string sort = arg("sort").value_or("new");
        if (sort != "new" && sort != "hot") return DevReply::error(400, "invalid_sort");
        std::size_t limit = 20;
        if (const auto given = arg("limit")) {
            const auto parsed = std::from_chars(given->data(), given->data() + given->size(), limit);
            if (parsed.ec != std::errc() || limit == 0 || limit > kMaxLimit) return DevReply::error(400, "invalid_limit");
        }
        const std::string caller = service->players().player_of(request.bearer());
        std::lock_guard lock(mutex);
        std::size_t offset = 0;
        if (const auto cursor = arg("cursor")) {
            const auto found = offset_of(*cursor);
            if (!found) return DevReply::error(400, "invalid_cursor");
            offset = *found;
        }
        std::vector<json> chosen;
        const auto gender = arg("gender");
        const std::string words = arg("q").value_or("");
        for (auto& entry : all())
            if ((!gender || entry["gender"] == *gender) && matches(entry, words)) chosen.push_back(std::move(entry));
        // Newest first; the hottest first, the newer of two as hot first.
        std::ranges::reverse(chosen);
        if (sort == "hot")
            std::ranges::stable_sort(chosen, std::greater<>(), [](const json& e) { return e.value("chatting", 0); });
        json items = json::array();
        for (std::size_t i = offset; i < chosen.size() && i < offset + limit; ++i)
            items.push_back(card(chosen[i], locale, false, caller));
        const std::size_t next = offset + limit;
        const json cursor = next < chosen.size() ? json(std::to_string(cursor_generation) + "." + std::to_string(next))
                                                 : json(nullptr);
        return DevReply::json(200, json{{"items", std::move(items)}, {"nextCursor", cursor}});
    }

    DevReply profile(const DevRequest& request) const {
        const std::string id = request.path.substr(kListPath.size() + 1);
        const auto form = dev_read_form(request.query);
        const std::string locale = form && form->contains("locale") ? form->at("locale") : "zh";
        const std::string caller = service->players().player_of(request.bearer());
        std::lock_guard lock(mutex);
        for (const auto& entry : all(caller))
            if (entry["id"] == id) return DevReply::json(200, card(entry, locale, true, caller));
        return DevReply::error(404, "character_not_found");
    }

    void keep() { service->store().save(std::string(kCommunityStore), json{{"published", json(published)}}); }
};

void DevCommunity::list(json character) {
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->published, [&](const json& e) { return e["id"] == character["id"]; });
    m_state->published.push_back(std::move(character));
    m_state->keep();
}

bool DevCommunity::unlist(std::string_view id) {
    std::lock_guard lock(m_state->mutex);
    const auto removed = std::erase_if(m_state->published, [&](const json& e) { return e["id"] == id; }) +
                         std::erase_if(m_state->square, [&](const json& e) { return e["id"] == id; });
    m_state->keep();
    return removed > 0;
}

void DevCommunity::expire_cursors() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->cursor_generation;
}

DevCommunity add_community_endpoints(DevService& service) {
    auto state = std::make_shared<DevCommunity::State>();
    state->service = &service;
    state->seed();
    const json stored = service.store().load(std::string(kCommunityStore));
    if (stored.is_object() && stored.contains("published") && stored["published"].is_array())
        for (const auto& p : stored["published"])
            if (p.is_object() && p.contains("id") && p["id"].is_string()) state->published.push_back(p);
    for (const auto& p : kPictures)
        if (auto bytes = read_file(dev_media_dir() / p.file)) service.media().put(std::string(p.id), std::move(*bytes));
    const auto signed_in = [](const DevRequest& request) { return !request.bearer().empty(); };
    service.route("GET", std::string(kListPath), [state, signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return state->page(request);
    });
    service.route("GET", std::string(kListPath) + "/*", [state, signed_in](const DevRequest& request) {
        if (!signed_in(request)) return DevReply::error(401, "session_invalid");
        return state->profile(request);
    });
    return DevCommunity(state);
}

}  // namespace tulv::testing
