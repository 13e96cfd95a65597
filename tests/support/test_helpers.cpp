#include "support/test_helpers.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "base/read_file.h"

namespace tulv::testing {

std::string show(const Result<>& result) { return result ? "ok" : "error: " + result.error(); }

std::string show(const Result<std::string>& result) {
    return result ? "ok: " + *result : "error: " + result.error();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string read_file(const std::filesystem::path& path) { return tulv::read_file(path).value_or(""); }

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace tulv::testing
