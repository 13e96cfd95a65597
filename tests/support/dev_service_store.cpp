#include "dev_service_store.h"

#include <cstdio>

#include "base/atomic_write.h"
#include "base/read_file.h"

namespace tulv::testing {

DevStore::DevStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    if (m_dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) std::fprintf(stderr, "dev_service: cannot create %s: %s\n", m_dir.c_str(), ec.message().c_str());
}

nlohmann::json DevStore::load(const std::string& name, const nlohmann::json& fallback) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_documents.find(name); it != m_documents.end()) return it->second;
    if (m_dir.empty()) return fallback;
    const auto path = m_dir / (name + ".json");
    const auto text = tulv::read_file(path);
    if (!text) return fallback;
    auto document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded()) {
        std::error_code ec;
        std::filesystem::rename(path, path.string() + ".broken", ec);
        std::fprintf(stderr, "dev_service: %s is unreadable; set aside as %s.broken\n", path.c_str(), path.c_str());
        return fallback;
    }
    m_documents[name] = document;
    return document;
}

void DevStore::save(const std::string& name, nlohmann::json document) {
    std::lock_guard lock(m_mutex);
    const std::string text = document.dump(2);
    m_documents[name] = std::move(document);
    if (m_dir.empty()) return;
    if (auto written = atomic_write_file(m_dir / (name + ".json"), text); !written)
        std::fprintf(stderr, "dev_service: cannot save %s: %s\n", name.c_str(), written.error().c_str());
}

}  // namespace tulv::testing
