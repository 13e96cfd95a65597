#include "tools/layers/layers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <fstream>
#include <ranges>
#include <set>
#include <sstream>

namespace tulv::tools::layers {
namespace {

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

std::string_view trim_left(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

struct Include {
    std::string path;
    bool angled = false;
};

// The include of a line ("shell/shell.h" or <gtk/gtk.h>), or nothing.
std::optional<Include> include_of(std::string_view line) {
    auto rest = trim_left(line);
    if (!rest.starts_with('#')) return std::nullopt;
    rest = trim_left(rest.substr(1));
    if (!rest.starts_with("include")) return std::nullopt;
    rest = trim_left(rest.substr(std::string_view("include").size()));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '<')) return std::nullopt;
    const bool angled = rest[0] == '<';
    const auto close = rest.find(angled ? '>' : '"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return Include{std::string(rest.substr(1, close - 1)), angled};
}

bool is_source(const std::filesystem::path& path) {
    const auto ext = path.extension();
    return ext == ".h" || ext == ".cpp";
}

// The code of a line without its comment and without white space, so that
// `json::parse (text)` reads as the `json::parse(` it is.
std::string code_of(std::string_view line) {
    const auto code = line.substr(0, line.find("//"));
    std::string out;
    std::ranges::copy_if(code, std::back_inserter(out), [](char c) { return c != ' ' && c != '\t'; });
    return out;
}

// A platform file: the only kind that may include the toolkits.
bool is_platform_file(const std::filesystem::path& file) { return file.stem().string().ends_with("_linux"); }

class FileCheck {
public:
    FileCheck(const std::filesystem::path& root, const Order& order, std::vector<Finding>& findings,
              std::set<std::pair<std::string, std::string>>& owed_used)
        : m_root(root), m_order(order), m_findings(findings), m_owed_used(owed_used) {}

    void run(const std::filesystem::path& file) {
        m_rel = file.lexically_relative(m_root).generic_string();
        const auto slash = m_rel.find('/');
        m_top = slash == std::string::npos;
        m_folder = m_rel.substr(0, slash);
        m_header = file.extension() == ".h";
        m_file_name = file.filename().string();
        m_platform = is_platform_file(file);
        if (!m_top) {
            const auto own = m_order.rank.find(m_folder);
            if (own == m_order.rank.end()) {
                m_findings.push_back({m_rel, fmt::format("the folder {} has no place in the layer order", m_folder)});
                return;
            }
            m_rank = own->second;
            if (file.filename().string().ends_with("_linux.cpp") && !contains(m_order.platform_folders, m_folder) &&
                !contains(m_order.owed_platform, m_rel)) {
                m_findings.push_back(
                    {m_rel, fmt::format("platform code belongs in {}", fmt::join(m_order.platform_folders, " or "))});
            }
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) check_line(line, number);
    }

private:
    void check_line(std::string_view line, int number) {
        const auto code = code_of(line);
        for (const auto& rule : m_order.forbidden) {
            if (!code.contains(rule.text) || !applies(rule) || allows(rule)) continue;
            m_findings.push_back({where(number), rule.allowed_in.empty()
                                                     ? fmt::format("{} is not used in {}", rule.text, scope(rule))
                                                     : fmt::format("{} belongs in {}", rule.text,
                                                                   fmt::join(rule.allowed_in, " or "))});
        }
        const auto include = include_of(line);
        if (!include) return;
        check_toolkit(include->path, number);
        // An angle-bracket include names one of ours when src/ holds it:
        // src/ is on the include path, so <app/app.h> is app/app.h.
        const bool own = !include->angled || std::filesystem::is_regular_file(m_root / include->path);
        if (own && !m_top) check_own_include(include->path, number);
    }

    void check_toolkit(std::string_view path, int number) {
        if (m_platform) return;
        const auto toolkit = std::ranges::find_if(m_order.toolkit_headers,
                                                  [&](const std::string& prefix) { return path.starts_with(prefix); });
        if (toolkit == m_order.toolkit_headers.end()) return;
        m_findings.push_back({where(number), fmt::format("{} is a toolkit header: only platform files "
                                                         "(*_linux.cpp, *_linux.h) include it",
                                                         path)});
    }

    void check_own_include(const std::string& include, int number) {
        if (!include.contains('/')) return;
        const auto target = include.substr(0, include.find('/'));
        if (target == m_folder) return;
        const auto other = m_order.rank.find(target);
        if (other == m_order.rank.end()) {
            if (std::filesystem::is_directory(m_root / target)) {
                m_findings.push_back({where(number), fmt::format("the folder {} has no place in the layer order", target)});
            }
            return;
        }
        if (other->second < m_rank) return;
        const auto owed = m_order.owed.find(m_rel);
        if (owed != m_order.owed.end() && contains(owed->second, include)) {
            m_owed_used.emplace(m_rel, include);
            return;
        }
        m_findings.push_back({where(number), fmt::format("{} includes {}, but {} is not below {}", m_folder, include,
                                                         target, m_folder)});
    }

    // Whether the rule looks at this kind of file at all.
    bool applies(const Forbidden& rule) const {
        if (rule.headers_only && !m_header) return false;
        return rule.file_name.empty() || rule.file_name == m_file_name;
    }

    static std::string scope(const Forbidden& rule) {
        if (!rule.file_name.empty()) return "a " + rule.file_name;
        return rule.headers_only ? "a header" : "this program";
    }

    // A place of the rule is a folder or one file.
    bool allows(const Forbidden& rule) const {
        return contains(rule.allowed_in, m_rel) || (!m_top && contains(rule.allowed_in, m_folder));
    }

    std::string where(int number) const { return fmt::format("{}:{}", m_rel, number); }

    const std::filesystem::path& m_root;
    const Order& m_order;
    std::vector<Finding>& m_findings;
    std::set<std::pair<std::string, std::string>>& m_owed_used;
    std::string m_rel;
    std::string m_folder;
    std::string m_file_name;
    bool m_top = false;
    bool m_header = false;
    bool m_platform = false;
    int m_rank = 0;
};

Result<> parse_line(const std::vector<std::string>& parts, int& rank, Order& order) {
    if (parts[0] == "platform") {
        order.platform_folders.assign(parts.begin() + 1, parts.end());
        return {};
    }
    if (parts[0] == "toolkit") {
        order.toolkit_headers.assign(parts.begin() + 1, parts.end());
        return {};
    }
    if (parts[0] == "forbid" || parts[0] == "forbid-in-headers") {
        const bool shape = parts.size() == 2 || (parts.size() > 3 && parts[2] == "in");
        if (!shape) return std::unexpected(parts[0] + " <text> [in <folder or file>...]");
        order.forbidden.push_back({parts[1],
                                   {parts.begin() + std::min<std::size_t>(3, parts.size()), parts.end()},
                                   parts[0] == "forbid-in-headers"});
        return {};
    }
    if (parts[0] == "forbid-in-files") {
        if (parts.size() != 3) return std::unexpected(std::string("forbid-in-files <text> <file name>"));
        order.forbidden.push_back({.text = parts[1], .allowed_in = {}, .file_name = parts[2]});
        return {};
    }
    if (parts[0] == "owed" && parts.size() == 2) {
        order.owed_platform.push_back(parts[1]);
        return {};
    }
    if (parts[0] == "owed") {
        if (parts.size() != 4 || parts[2] != "from") return std::unexpected(std::string("owed <include> from <file>"));
        order.owed[parts[3]].push_back(parts[1]);
        return {};
    }
    for (const auto& folder : parts) {
        if (!order.rank.emplace(folder, rank).second) return std::unexpected(folder + " is already placed");
    }
    ++rank;
    return {};
}

}  // namespace

Result<Order> parse_order(std::string_view text) {
    Order order;
    int rank = 0;
    int number = 0;
    for (const auto raw : text | std::views::split('\n')) {
        ++number;
        const auto line = std::string_view(raw.begin(), raw.end());
        const auto parts = words(line.substr(0, line.find('#')));
        if (parts.empty()) continue;
        if (auto parsed = parse_line(parts, rank, order); !parsed) {
            return std::unexpected(fmt::format("line {}: {}", number, parsed.error()));
        }
    }
    if (order.rank.empty()) return std::unexpected(std::string("the layer order names no folder"));
    return order;
}

std::vector<Finding> check_tree(const std::filesystem::path& root, const Order& order) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    }
    std::ranges::sort(files);
    std::vector<Finding> findings;
    std::set<std::pair<std::string, std::string>> owed_used;
    FileCheck check(root, order, findings, owed_used);
    for (const auto& file : files) check.run(file);
    for (const auto& file : order.owed_platform) {
        if (!std::filesystem::exists(root / file)) {
            findings.push_back({file, "is no longer outside the platform folders: remove its owed line"});
        }
    }
    for (const auto& [file, includes] : order.owed) {
        for (const auto& include : includes) {
            if (owed_used.contains({file, include})) continue;
            findings.push_back({file, fmt::format("no longer includes {} upward: remove its owed line", include)});
        }
    }
    return findings;
}

}  // namespace tulv::tools::layers
