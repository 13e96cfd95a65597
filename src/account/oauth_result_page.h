// The page a browser sign-in writes back into the player's browser tab once
// the loopback callback came: one self-contained HTML document (brand mark,
// wordmark font and animation inline, nothing fetched) that says whether the
// sign-in went through, in the player's language. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::account::oauth_result_page {

// The catalogue keys of the page's texts: the prefix, ".title", ".message".
inline constexpr std::string_view kDonePrefix = "signIn.browserDone";
inline constexpr std::string_view kFailedPrefix = "signIn.browserFailed";

// "&", "<", ">" and the double quotation mark as entities, in that order, so
// that the entities inserted are not escaped again; nothing else changes.
std::string html_escape(std::string_view text);

// What the page shows besides the result: the locale tag and the two
// catalogue texts, as the catalogue holds them (escaped here).
struct PageTexts {
    std::optional<std::string> lang;
    std::optional<std::string> title;
    std::optional<std::string> message;
};

// The filled page.
std::string result_page(bool success, const PageTexts& texts);

// The whole HTTP answer: status line, the four headers (the length counts
// bytes), the blank line and the page.
std::string result_answer(std::string_view page);

}  // namespace tulv::account::oauth_result_page
