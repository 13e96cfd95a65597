#include "account/account.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using log::LogLevel;
using log::LogModule;

// ---- Files ----

// The whole file; nothing when it does not exist; the error otherwise.
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(std::strerror(errno));
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

// Removing a file that is already gone counts as done.
Result<> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(std::strerror(errno));
}

// ---- Strict member reading ----

Result<std::string> required_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

// Absent and null give none.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text or null");
    return std::optional<std::string>(found->get<std::string>());
}

// A JSON integer written without sign, fraction or exponent: the reader
// keeps those apart as unsigned numbers.
Result<std::uint64_t> required_unsigned(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    if (!found->is_number_unsigned()) return fail(std::string("\"") + key + "\" is not an unsigned integer");
    return found->get<std::uint64_t>();
}

// Where the record was read from text, the reader has kept integers written
// with a minus sign apart (even -0), and only unsigned ones pass. A value
// built in code holds its integers signed, so there any integer from 0 to 255
// passes; fractions and exponents are refused either way.
enum class IntegerSource { text, built_value };

Result<std::uint8_t> required_level(const json& object, const char* key, IntegerSource source) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    const bool integer = source == IntegerSource::text ? found->is_number_unsigned() : found->is_number_integer();
    if (!integer) return fail(std::string("\"") + key + "\" is not an integer from 0 to 255");
    if (found->is_number_unsigned() ? found->get<std::uint64_t>() > 255
                                    : found->get<std::int64_t>() < 0 || found->get<std::int64_t>() > 255)
        return fail(std::string("\"") + key + "\" is not an integer from 0 to 255");
    return static_cast<std::uint8_t>(found->get<std::int64_t>());
}

Result<std::optional<Gender>> optional_gender(const json& object, const char* key) {
    const auto text = TRY(optional_text(object, key));
    if (!text) return std::optional<Gender>();
    for (const Gender g : {Gender::female, Gender::male, Gender::other})
        if (*text == gender_text(g)) return std::optional<Gender>(g);
    return fail(std::string("\"") + key + "\" is not a gender");
}

Result<std::map<std::string, std::vector<std::string>>> read_questionnaire(const json& object) {
    const auto found = object.find("questionnaire");
    if (found == object.end()) return fail("missing \"questionnaire\"");
    if (!found->is_object()) return fail("\"questionnaire\" is not an object");
    std::map<std::string, std::vector<std::string>> answers;
    for (const auto& [question, chosen] : found->items()) {
        if (!chosen.is_array()) return fail("a questionnaire answer is not an array");
        std::vector<std::string> texts;
        texts.reserve(chosen.size());
        for (const auto& item : chosen) {
            if (!item.is_string()) return fail("a questionnaire answer holds a non-text");
            texts.push_back(item.get<std::string>());
        }
        answers.emplace(question, std::move(texts));
    }
    return answers;
}

void write_optional_gender(json_io::OrderedWriter& w, const std::optional<Gender>& gender) {
    if (gender) {
        w.string(gender_text(*gender));
    } else {
        w.null();
    }
}

// ---- Dates ----

// Exactly four-digit year, two-digit month and day joined by hyphens, naming
// a real date. The onboarding page sends this form; other spellings are not
// guessed at.
std::optional<CivilDate> parse_birth_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = digits(0, 4);
    const auto month = digits(5, 2);
    const auto day = digits(8, 2);
    if (!year || !month || !day) return std::nullopt;
    const CivilDate date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                         std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return date;
}

// Completed years: the year difference, less one while this year's birthday
// (month, day) is still to come. Born on 29 February, the birthday has come
// on 1 March of a common year, not on 28 February.
int age_on(CivilDate birth, CivilDate today) {
    int age = static_cast<int>(today.year()) - static_cast<int>(birth.year());
    const auto today_md = std::pair(static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
    const auto birth_md = std::pair(static_cast<unsigned>(birth.month()), static_cast<unsigned>(birth.day()));
    if (today_md < birth_md) --age;
    return age;
}

}  // namespace

// ---- Session ----

json write_restore_state(std::optional<RestoreState> state) {
    if (!state) return nullptr;
    switch (*state) {
        case RestoreState::connecting: return "connecting";
        case RestoreState::offline: return "offline";
        case RestoreState::update_required: return "update_required";
        case RestoreState::failed: return "failed";
    }
    return nullptr;  // a byte outside the four values counts as none
}

SignInPermit::~SignInPermit() {
    if (m_gate) m_gate->store(false);
}

Result<> Session::set_identity(std::optional<SessionIdentity> identity) {
    auto slot = m_identity.lock();
    if (!slot) return fail(std::string(kIdentityStateBroken));
    **slot = std::move(identity);
    return {};
}

Result<SessionIdentity> Session::verified_account_identity() {
    if (!is_signed_in()) return fail(std::string(kNotSignedIn));
    auto slot = m_identity.lock();
    if (!slot) return fail(std::string(kIdentityStateBroken));
    if (!**slot) return fail(std::string(kNoVerifiedIdentity));
    return ***slot;
}

std::optional<RestoreState> Session::restore_state() {
    auto slot = m_restore_state.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

bool Session::set_restore_state(std::optional<RestoreState> state) {
    auto slot = m_restore_state.lock();
    if (!slot || **slot == state) return false;
    **slot = state;
    return true;
}

void Session::keep_lost_rejection(std::string message) {
    if (auto slot = m_lost_rejection.lock()) **slot = std::move(message);
}

std::optional<std::string> Session::lost_rejection() {
    auto slot = m_lost_rejection.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

std::optional<SignInPermit> Session::try_begin_sign_in() {
    if (m_sign_in_taken.exchange(true)) return std::nullopt;
    return SignInPermit(&m_sign_in_taken);
}

// ---- Saved sign-in ----

Result<Credentials> read_credentials_file(std::string_view text) {
    const json value = TRY(json_io::parse_strict(text));
    if (!value.is_object()) return fail("not an object");
    Credentials credentials;
    credentials.endpoint = TRY(required_text(value, "endpoint"));
    credentials.account_id = TRY(required_text(value, "account_id"));
    if (const auto token = value.find("token"); token != value.end()) {
        if (!token->is_string()) return fail("\"token\" is not a text");
        credentials.token = token->get<std::string>();
    }
    credentials.expires_at = TRY(required_unsigned(value, "expires_at"));
    return credentials;
}

std::string write_credentials_file(const Credentials& credentials) {
    std::string out;
    out.reserve(128);
    out += "{\"endpoint\":";
    json_io::write_string(credentials.endpoint, out);
    out += ",\"account_id\":";
    json_io::write_string(credentials.account_id, out);
    out += ",\"expires_at\":";
    out += std::to_string(credentials.expires_at);
    out += '}';
    return out;
}

Result<> save_credentials(const Credentials& credentials, const fs::path& root) {
    if (!atomic_write_file(root / kCredentialsFile, write_credentials_file(credentials)))
        return fail(std::string(kCannotSaveCredentials));
    return {};
}

void remove_account_cache(const fs::path& root) { (void)remove_file(root / kAccountCacheFile); }

SavedSignIn::SavedSignIn(os::CredentialStore& store, log::Logger logger)
    : m_store(store), m_logger(std::move(logger)) {}

Result<std::optional<Credentials>> SavedSignIn::load_credentials(const fs::path& root) {
    const auto content = read_whole_file(root / kCredentialsFile);
    if (!content) return fail(std::string(kCannotReadCredentials));
    // No file: no saved sign-in, and the store is not asked.
    if (!*content) return std::optional<Credentials>();
    auto parsed = read_credentials_file(**content);
    if (!parsed) return fail(std::string(kCredentialsMalformed));
    Credentials credentials = std::move(*parsed);

    if (!credentials.token.empty()) {
        // A file of the older form still holds the token: move it into the
        // store first, and only then rewrite the file without it, so that a
        // failure in between never loses the token.
        TRY(store_session_token(credentials.token));
        TRY(save_credentials(credentials, root));
        return std::optional<Credentials>(std::move(credentials));
    }

    std::optional<std::string> token;
    {
        auto cache = m_cache.lock();
        if (!cache) return fail(std::string(kCredentialsStateBroken));
        if ((*cache)->state == CacheState::unread) {
            auto stored = m_store.read(os::kSessionTokenEntry);
            if (!stored) {
                // The cache stays unread, so the next call asks the store again.
                log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_read_failed",
                                   std::nullopt, json{{"error", stored.error()}});
                return fail(std::string(kKeyringReadFailed));
            }
            if (*stored) {
                (*cache)->state = CacheState::present;
                (*cache)->token = std::move(**stored);
            } else {
                (*cache)->state = CacheState::absent;
            }
        }
        if ((*cache)->state == CacheState::present) token = (*cache)->token;
    }
    // A file without its token in the store counts as no saved sign-in; the
    // file stays.
    if (!token) return std::optional<Credentials>();
    m_logger.register_secret(*token);
    credentials.token = std::move(*token);
    return std::optional<Credentials>(std::move(credentials));
}

Result<> SavedSignIn::store_session_token(const std::string& token) {
    // Registered before anything can log it.
    m_logger.register_secret(token);
    auto cache = m_cache.lock();
    if (!cache) return fail(std::string(kCredentialsStateBroken));
    if (auto written = m_store.write(os::kSessionTokenEntry, token); !written) {
        log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_write_failed", std::nullopt,
                           json{{"error", written.error()}});
        return fail(std::string(kKeyringWriteFailed));
    }
    (*cache)->state = CacheState::present;
    (*cache)->token = token;
    return {};
}

Result<> SavedSignIn::clear_credentials(const fs::path& root) {
    {
        auto cache = m_cache.lock();
        if (!cache) return fail(std::string(kCredentialsStateBroken));
        if (auto removed = m_store.remove(os::kSessionTokenEntry); !removed) {
            log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_remove_failed",
                               std::nullopt, json{{"error", removed.error()}});
            return fail(std::string(kKeyringRemoveFailed));
        }
        (*cache)->state = CacheState::absent;
        (*cache)->token.clear();
    }
    remove_account_cache(root);
    if (!remove_file(root / kCredentialsFile)) return fail(std::string(kCannotDeleteCredentials));
    return {};
}

bool token_is_wellformed(std::string_view token) {
    if (token.empty() || token.size() > 8192) return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) return false;
    }
    return true;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_seconds_now() { return unix_seconds(std::chrono::system_clock::now()); }

// ---- Sign-in headers ----

std::optional<std::string> system_header_value(std::optional<std::string_view> kernel_release) {
    if (!kernel_release || kernel_release->empty()) return std::nullopt;
    std::string raw = "Linux ";
    for (const char c : *kernel_release)
        if (c != '(' && c != ')') raw += c;
    raw += "; ";
    // Dropping every byte outside printable ASCII drops whole non-ASCII
    // characters, so the cut below never splits one.
    std::string value;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) value += c;
    }
    if (value.size() > 128) value.resize(128);
    return value;
}

std::optional<std::string> kernel_release() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return std::string(names.release);
}

// ---- Account record ----

std::string_view gender_text(Gender gender) {
    switch (gender) {
        case Gender::female: return "female";
        case Gender::male: return "male";
        case Gender::other: return "other";
    }
    return "other";
}

std::optional<Basics> account_basics(const Account& account) {
    if (!account.nickname || !account.birth_date || !account.gender) return std::nullopt;
    return Basics{*account.nickname, *account.birth_date, *account.gender, account.partner_gender};
}

namespace {

Result<Account> read_account(const json& value, IntegerSource source) {
    if (!value.is_object()) return fail("the account is not an object");
    Account account;
    account.id = TRY(required_text(value, "id"));
    account.display_name = TRY(required_text(value, "displayName"));
    account.nickname = TRY(optional_text(value, "nickname"));
    account.family_name = TRY(optional_text(value, "familyName"));
    account.birth_date = TRY(optional_text(value, "birthDate"));
    account.gender = TRY(optional_gender(value, "gender"));
    account.partner_gender = TRY(optional_gender(value, "partnerGender"));
    account.current_character_id = TRY(optional_text(value, "currentCharacterId"));
    account.questionnaire = TRY(read_questionnaire(value));
    account.content_level = TRY(required_level(value, "contentLevel", source));
    account.content_level_max = TRY(required_level(value, "contentLevelMax", source));
    return account;
}

}  // namespace

Result<Account> read_account_text(std::string_view text) {
    const json value = TRY(json_io::parse_strict(text));
    return read_account(value, IntegerSource::text);
}

Result<Account> read_account_value(const json& value) { return read_account(value, IntegerSource::built_value); }

CivilDate local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return CivilDate{std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

Result<> check_profile_basics(const Basics& basics, CivilDate today) {
    TRY(check_display_name(basics.nickname));
    const auto birth = parse_birth_date(basics.birth_date);
    if (!birth) return fail(std::string(kBadBirthDate));
    if (std::chrono::sys_days(*birth) > std::chrono::sys_days(today)) return fail(std::string(kBirthDateInFuture));
    const int age = age_on(*birth, today);
    if (age < 18) return fail(std::string(kUnderAge));
    if (age > 120) return fail(std::string(kBadBirthDate));
    if (basics.partner_gender == Gender::other) return fail(std::string(kBadPartnerGender));
    return {};
}

Result<> check_profile_basics(const Basics& basics) { return check_profile_basics(basics, local_today()); }

Result<> check_account(const Account& account, CivilDate today) {
    if (!is_uuid_v7_hex(account.id)) return fail(std::string(kInvalidAccount));
    if (account.current_character_id && utf8::trim_white_space(*account.current_character_id).empty())
        return fail(std::string(kInvalidAccount));
    if (account.content_level > account.content_level_max || account.content_level_max > 2)
        return fail(std::string(kInvalidAccount));
    if (const auto basics = account_basics(account)) TRY(check_profile_basics(*basics, today));
    return {};
}

Result<> check_account(const Account& account) { return check_account(account, local_today()); }

Result<Account> parse_account_record(json value, CivilDate today) {
    auto account = read_account_value(value);
    if (!account) return fail(std::string(kInvalidAccount));
    TRY(check_account(*account, today));
    return account;
}

Result<Account> parse_account_record(json value) { return parse_account_record(std::move(value), local_today()); }

std::string write_account(const Account& account) {
    json_io::OrderedWriter w;
    w.begin_object();
    w.key("id");
    w.string(account.id);
    w.key("displayName");
    w.string(account.display_name);
    w.key("nickname");
    w.optional_string(account.nickname);
    w.key("familyName");
    w.optional_string(account.family_name);
    w.key("birthDate");
    w.optional_string(account.birth_date);
    w.key("gender");
    write_optional_gender(w, account.gender);
    w.key("partnerGender");
    write_optional_gender(w, account.partner_gender);
    w.key("currentCharacterId");
    w.optional_string(account.current_character_id);
    w.key("questionnaire");
    w.begin_object();
    for (const auto& [question, answers] : account.questionnaire) {
        w.key(question);
        w.begin_array();
        for (const auto& answer : answers) w.string(answer);
        w.end_array();
    }
    w.end_object();
    w.key("contentLevel");
    w.unsigned_integer(account.content_level);
    w.key("contentLevelMax");
    w.unsigned_integer(account.content_level_max);
    w.end_object();
    return w.take();
}

std::string write_content_level(std::uint8_t level, std::uint8_t max) {
    return "{\"level\":" + std::to_string(level) + ",\"max\":" + std::to_string(max) + "}";
}

Result<Account> verified_profile(VerifiedAccount& verified) {
    auto slot = verified.slot.lock();
    if (!slot) return fail(std::string(kProfileStateBroken));
    if (!**slot) return fail(std::string(kNoVerifiedProfile));
    return ***slot;
}

}  // namespace tulv::account
