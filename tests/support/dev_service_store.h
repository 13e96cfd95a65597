// The development service's small persistent state: named JSON documents
// ("accounts", "characters", "chat-history"…) kept as `<name>.json` in the
// service's data folder, so that one run of the program builds on the last.
// Without a folder (tests) the documents live in memory only. Any thread.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tulv::testing {

class DevStore {
public:
    // `dir` empty: memory only.
    explicit DevStore(std::filesystem::path dir = {});

    // The document, or `fallback` when it was never saved (or its file is
    // unreadable: a broken file is set aside as `<name>.json.broken` rather
    // than lost, and the service starts that document afresh).
    nlohmann::json load(const std::string& name, const nlohmann::json& fallback = nlohmann::json::object());
    // Keeps the document, and writes it atomically when there is a folder.
    // A failed write is reported on stderr; the in-memory copy still holds.
    void save(const std::string& name, nlohmann::json document);

private:
    std::filesystem::path m_dir;
    std::mutex m_mutex;
    std::map<std::string, nlohmann::json> m_documents;
};

}  // namespace tulv::testing
