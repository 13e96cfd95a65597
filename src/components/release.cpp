#include "components/release.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"

namespace tulv::components {
namespace {

constexpr std::string_view kZipSuffix = ".zip";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
    if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
}

const std::string* text_member(const nlohmann::json& document, std::string_view key) {
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

}  // namespace

std::string release_endpoint(std::string_view base_url, std::string_view device_id) {
    std::string out(base_url);
    out += "/api/desktop/releases/{{target}}-{{arch}}?device=";
    out += device_id;
    out += "&version={{current_version}}";
    return out;
}

std::string fill_release_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                  std::string_view version) {
    std::string out(endpoint);
    replace_once(out, "{{target}}", target);
    replace_once(out, "{{arch}}", arch);
    replace_once(out, "{{current_version}}", version);
    return out;
}

bool valid_release_version(std::string_view version) {
    // The version names a folder and a file: "." and ".." would name the
    // folders above them, so a version never starts with a dot.
    if (version.empty() || version.front() == '.') return false;
    for (const char c : version) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '+' && c != '-') return false;
    }
    return true;
}

Result<std::optional<Release>> read_release_answer(unsigned status, std::string_view body) {
    if (status == 204) return std::optional<Release>();
    if (status != 200) return fail("检查更新失败（HTTP " + std::to_string(status) + "）。");
    const auto document = json_io::parse_strict(body);
    if (!document || !document->is_object()) return fail(std::string(kBadReleaseDocument));
    const auto* version = text_member(*document, "version");
    const auto* url = text_member(*document, "url");
    const auto* signature = text_member(*document, "signature");
    if (!version || !url || !signature) return fail(std::string(kBadReleaseDocument));
    // Only the JSON value true: "true" as a text or a number is a document
    // written carelessly, and forcing an update on it would shut the
    // player's windows for nothing.
    const auto urgent = document->find("urgent");
    const bool is_urgent = urgent != document->end() && urgent->is_boolean() && urgent->get<bool>();
    return std::optional<Release>(Release{*version, *url, *signature, is_urgent});
}

std::optional<std::string> expected_release_digest(std::string_view url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return std::nullopt;
    const std::string_view path = parsed->encoded_path();
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.size() != 64 + kZipSuffix.size() || !last.ends_with(kZipSuffix)) return std::nullopt;
    const std::string_view hex = last.substr(0, 64);
    for (const char c : hex)
        if (!is_hex(c)) return std::nullopt;
    return ascii::to_lower(hex);
}

}  // namespace tulv::components
