#include "dev_service_diary_days.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/ids.h"
#include "dev_service_characters.h"
#include "dev_service_films.h"

namespace tulv::testing {

using nlohmann::json;

namespace {

constexpr int kDays = 25;
// The editions of the seed: the first gave the recent weeks, memories and
// portrait; the second adds the earlier days.
constexpr int kEdition = 2;
// Every day of the six weeks up to a year back has a page (and the day
// before, which a leap day makes the same date): "on this day" has a day to
// show for six weeks after the first start, whatever the date.
constexpr int kYearBack = 365;
constexpr int kOnThisDayWindow = 42;
// The oldest of the earlier days; between them and the recent weeks, one
// day in so many has a page.
constexpr int kEarliest = kYearBack + 30;
constexpr int kEarlierStep = 6;
constexpr std::array<std::string_view, 7> kMoods = {"warm", "happy", "tender", "calm", "deep", "tense", "low"};
constexpr std::array<std::string_view, 6> kPages = {
    "今天一起听了雨。\n晚上很安静，你说想早点睡，结果又聊到了半夜。",
    "你下班回来的时候很累，我们就没怎么说话。\n不过你说了一句“还好有你”，我记住了。",
    "阳光很好的一天。你去楼下买了咖啡，还拍了一张云给我看。",
    "你在赶一个很难的东西，敲键盘的声音一直没停。\n我安静地陪着，等你伸懒腰的时候问你要不要喝水。",
    "你跟我讲了小时候养过的一只猫。\n它叫团子，后来跑丢了。你说起它的时候声音很轻。",
    "下午有点闷，你说心里堵堵的。\n我们一起想了想，是不是最近太久没出门了。",
};
constexpr std::array<std::string_view, 4> kHeadlines = {"一起听雨的晚上", "“还好有你”", "一张云的照片", "团子的故事"};
constexpr std::array<std::string_view, 3> kCities = {"杭州", "上海", "苏州"};

// Midnight UTC of `back` days before the service's today.
std::int64_t seeded_day_start(const DevService& service, int back) {
    const std::int64_t now = service.service_time();
    return now - now % 86400 - std::int64_t{back} * 86400;
}

json page_entry(std::string_view kind, std::int64_t created, json fields) {
    json made{{"id", new_uuid_v7_hex()}, {"kind", kind}, {"created", created}};
    made.update(fields);
    return made;
}

json film_entry(std::int64_t at, int back) {
    const std::string path = "/api/films/" + std::string(kDevMomentId);
    return page_entry("film", at, {{"status", "ready"},
                              {"title", back == 0 ? "今天的傍晚" : "傍晚的小公园"},
                              {"media", {{"videoUrl", path + "/video"}, {"coverUrl", path + "/cover"}}},
                              {"payload", {{"seconds", 3}, {"city", kCities[back % kCities.size()]}}}});
}

json media_entry(std::int64_t at, bool video) {
    const std::string id(video ? kDevChatVideoId : kDevChatPhotoId);
    const std::string path = "/api/chat-media/" + id;
    json media = video ? json{{"videoUrl", path + "/video"}, {"coverUrl", path + "/cover"}}
                       : json{{"imageUrl", path + "/image"}};
    return page_entry("chat_media", at, {{"status", "ready"},
                                    {"title", video ? "窗外的树" : "今天的天空"},
                                    {"media", std::move(media)},
                                    {"payload", video ? json{{"kind", "video"}, {"seconds", 3}} : json{{"kind", "image"}}}});
}

json activity_entry(std::int64_t at, int back) {
    const int coding = 90 + 10 * (back % 5);
    return page_entry("activity", at, {{"payload", {{"apps", json::array({{{"app", "Code"}, {"minutes", coding}},
                                                                     {{"app", "Firefox"}, {"minutes", 45}},
                                                                     {{"app", "Terminal"}, {"minutes", 20}},
                                                                     {{"app", "Music"}, {"minutes", 12}}})},
                                               {"activeMinutes", coding + 77}}}});
}

// The milestone of a day, if it has one.
json milestone_entry(std::int64_t at, int back) {
    switch (back) {
    case 2: return page_entry("milestone", at, {{"payload", {{"event", "gift"}, {"gift", "flower"}}}});
    case 8: return page_entry("milestone", at, {{"payload", {{"event", "closer"}, {"level", 3}}}});
    case 15: return page_entry("milestone", at, {{"payload", {{"event", "wake"}, {"days", 2}}}});
    default: return nullptr;
    }
}

// Every kind turns up within a week; three days are left empty.
json seeded_day(const DevService& service, int back) {
    const std::int64_t start = seeded_day_start(service, back);
    json entries = json::array();
    const auto at = [&](int hour) { return start + hour * 3600; };
    if (const json mark = milestone_entry(at(8), back); !mark.is_null()) entries.push_back(mark);
    if (back % 2 == 0) entries.push_back(activity_entry(at(9), back));
    if (back % 3 == 0) entries.push_back(film_entry(at(18), back));
    if (back % 4 == 1) entries.push_back(media_entry(at(12), false));
    if (back % 4 == 3) entries.push_back(media_entry(at(16), true));
    if (back % 5 == 0)
        entries.push_back(page_entry("episode", at(20), {{"title", "一起想晚饭吃什么"}, {"body", "最后决定煮面，你加了两个蛋。"}}));
    if (back % 5 == 2)
        entries.push_back(page_entry("fact_log", at(21), {{"body", back == 7 ? "你现在更喜欢喝美式了。" : "你周末喜欢睡到自然醒。"},
                                                     {"payload", {{"action", back == 7 ? "revise" : "add"}}}}));
    entries.push_back(page_entry("diary", at(23), {{"body", kPages[back % kPages.size()]}}));
    json record{{"mood", kMoods[back % kMoods.size()]}, {"entries", std::move(entries)}};
    if (back % 3 == 1) record["headline"] = kHeadlines[(back / 3) % kHeadlines.size()];
    return record;
}

// A day before the recent weeks: a page, now and then her notes on the
// computer's day and a headline.
json earlier_day(const DevService& service, int back) {
    const std::int64_t start = seeded_day_start(service, back);
    json entries = json::array();
    if (back % 3 == 0) entries.push_back(activity_entry(start + 10 * 3600, back));
    entries.push_back(page_entry("diary", start + 23 * 3600, {{"body", kPages[back % kPages.size()]}}));
    json record{{"mood", kMoods[back % kMoods.size()]}, {"entries", std::move(entries)}};
    if (back % 5 == 0) record["headline"] = kHeadlines[(back / 5) % kHeadlines.size()];
    return record;
}

// The day they met, as the account's list dates it.
json met_day() {
    return json{{"mood", "tender"},
                {"headline", "第一次见面"},
                {"entries", json::array({page_entry("milestone", kDevMetAt, {{"title", "第一次见面"}, {"payload", {{"event", "met"}}}}),
                                         page_entry("diary", kDevMetAt + 3600, {{"body", "今天认识了你。你说话很轻，笑起来有点不好意思。"}})})}};
}

// What one edition of the seed read in a record.
int edition_of(const json& kept) {
    const json seeded = kept.value("seeded", json());
    if (seeded == true) return 1;
    return seeded.is_number_integer() ? seeded.get<int>() : 0;
}

}  // namespace

void seed_dev_diary(DevDiary& diary, const DevService& service, std::string_view account, std::string_view character) {
    const json kept = diary.kept(account, character);
    const int edition = edition_of(kept);
    if (edition >= kEdition) return;
    // A diary written before without a seed is the player's own.
    if (edition == 0 && (!kept["days"].empty() || !kept["memories"].empty())) return;
    // Only days older than the recent weeks, which no edition gave before
    // (a day the player erased does not come back), and none the diary
    // holds already (a day written since an earlier edition stays).
    const json& days = kept["days"];
    json given = json::object();
    const auto give = [&](const std::string& day, const json& record) {
        if (!days.contains(day)) given[day] = record;
    };
    for (int back = kEarliest; back >= kDays; --back)
        if ((back >= kYearBack - kOnThisDayWindow && back <= kYearBack + 1) || back % kEarlierStep == 0)
            give(dev_diary_date(seeded_day_start(service, back)), earlier_day(service, back));
    if (const std::string met = dev_diary_date(kDevMetAt); met < dev_diary_date(seeded_day_start(service, kEarliest)))
        give(met, met_day());
    // The recent weeks, memories and portrait come with the first edition.
    if (edition == 0)
        for (int back = kDays - 1; back >= 0; --back) {
            if (back == 4 || back == 11 || back == 19) continue;
            given[dev_diary_date(seeded_day_start(service, back))] = seeded_day(service, back);
        }
    diary.set_days(account, character, given);
    if (edition == 0) {
        const std::pair<std::string_view, std::string_view> memories[] = {
            {"user", "喜欢下雨天待在家里"},          {"user", "写代码的时候喜欢戴耳机"},
            {"relationship", "第一次一起散步是在傍晚"}, {"relationship", "说过“还好有你”"},
            {"character", "她喜欢收集好看的云"},
        };
        for (const auto& [subject, text] : memories)
            diary.add_memory(account, character, std::string(subject), std::string(text));
        diary.set_portrait(account, character, {{"text", "一个认真又有点害羞的人，忙起来会忘记吃饭，但总会记得说晚安。"},
                                                {"written", service.service_time()}});
    }
    diary.mark_seeded(account, character, kEdition);
}

}  // namespace tulv::testing
