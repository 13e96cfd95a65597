#include "agent/task_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.h"

namespace tulv::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kNameCharacters = 60;

bool is_refused_character(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    constexpr std::u32string_view refused = U"<>:\"/\\|?*";
    return refused.find(c) != std::u32string_view::npos;
}

std::string_view trim_dots_and_space(std::string_view text) {
    while (true) {
        const std::string_view trimmed = utf8::trim_white_space(text);
        std::size_t begin = 0, end = trimmed.size();
        while (begin < end && trimmed[begin] == '.') ++begin;
        while (end > begin && trimmed[end - 1] == '.') --end;
        if (begin == 0 && end == trimmed.size()) return trimmed;
        text = trimmed.substr(begin, end - begin);
    }
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, before the first full stop.
bool is_device_name(std::string_view name) {
    // The name begins with no white space (it was trimmed), so trimming both
    // ends of the stem trims its end.
    const std::string_view stem = utf8::trim_white_space(name.substr(0, name.find('.')));
    std::string upper;
    for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    for (const auto word : plain)
        if (upper == word) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::string folder_name(std::string_view title) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t pos = 0; pos < title.size();) {
        char32_t c = utf8::decode(title, pos);
        if (is_refused_character(c)) c = U' ';
        if (utf8::is_white_space(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            utf8::append(word, c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    std::string joined;
    for (const auto& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    std::string name(trim_dots_and_space(utf8::take_scalars(joined, kNameCharacters)));
    if (name.empty()) name = "Task";
    if (is_device_name(name)) name += " task";
    return name;
}

std::string candidate_name(std::string_view name, int n) {
    if (n == 1) return std::string(name);
    return fmt::format("{} ({})", name, n);
}

Result<fs::path> gateway_folder(std::string_view folder, const fs::path& root) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(fs::path(folder), ec);
    if (ec) return fail(fmt::format("the folder {} does not exist", folder));
    const fs::path canonical_root = fs::weakly_canonical(root, ec);
    if (ec) return fail(fmt::format("the folder {} is outside the task folders", folder));
    const auto root_end =
        std::mismatch(canonical_root.begin(), canonical_root.end(), resolved.begin(), resolved.end()).first;
    if (root_end != canonical_root.end())
        return fail(fmt::format("the folder {} is outside the task folders", folder));
    if (!fs::is_directory(resolved, ec) || ec) return fail(fmt::format("{} is not a folder", folder));
    return resolved;
}

Result<fs::path> make_named_folder(const fs::path& root, std::string_view title) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(fmt::format("the folder {} could not be made: {}", root.string(), error_text(ec)));
    const std::string name = folder_name(title);
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const fs::path candidate = root / candidate_name(name, n);
        // One level, failing on anything already there, so a name another
        // program takes meanwhile is never shared.
        if (fs::create_directory(candidate, ec) && !ec) {
            auto resolved = fs::canonical(candidate, ec);
            return ec ? candidate : resolved;
        }
        if (!ec || ec == std::errc::file_exists) {
            ec.clear();
            // create_directory reports an existing folder as "not created"
            // without an error; an existing file gives file_exists.
            continue;
        }
        return fail(fmt::format("the folder {} could not be made: {}", candidate.string(), error_text(ec)));
    }
    return fail(fmt::format("too many folders named {} in {}", name, root.string()));
}

std::string path_text(const fs::path& path) { return utf8::lossy(path.native()); }

}  // namespace tulv::agent
