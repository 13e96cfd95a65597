// The development service's components: the manifest at
// `GET /api/desktop/components/linux-x86_64` and the archives it names at
// `GET /dev/components/{name}`, both unsigned (the archive host is outside
// storage). A test publishes entries, or a manifest body of its own; faults
// of the archive host are scripted per request with `DevService::script`.
//
// The archives are real: `make_dev_archive` writes a tree of files, zips it
// with Info-ZIP's `zip` and signs it with Debian's `minisign` and the build's
// development key (or another secret key); names can be rewritten in the
// archive's bytes afterwards (same length) to make hostile entries that no
// tree can hold. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "dev_service.h"

namespace tulv::testing {

struct DevArchiveFile {
    std::string path;  // relative, "/" separated
    std::string content;
    mode_t mode = 0644;
    // A symbolic link to `content` instead of a file.
    bool link = false;
};

struct DevArchive {
    std::string bytes;
    std::string sha256;
    // The minisign signature file's text.
    std::string signature;
    // What signed it (empty: the build's development key), so that it can be
    // signed again with another trusted comment.
    std::filesystem::path secret_key;
    bool legacy = false;
};

struct DevArchiveOptions {
    // Same-length rewrites of entry names in the archive's headers, done
    // before it is signed.
    std::vector<std::pair<std::string, std::string>> renames;
    // Uncompressed sizes the headers declare for these entries instead of
    // their real ones.
    std::map<std::string, std::uint32_t> declared_sizes;
    // The secret key; empty: the build's development key.
    std::filesystem::path secret_key;
    // minisign's legacy form (the bytes signed, not their digest).
    bool legacy = false;
    std::string trusted_comment = "tulv development component";
};

// Options that change one thing.
inline DevArchiveOptions renamed(std::string from, std::string to) {
    DevArchiveOptions options;
    options.renames.emplace_back(std::move(from), std::move(to));
    return options;
}
inline DevArchiveOptions declaring(std::string name, std::uint32_t size) {
    DevArchiveOptions options;
    options.declared_sizes.emplace(std::move(name), size);
    return options;
}
inline DevArchiveOptions signed_by(std::filesystem::path secret_key) {
    DevArchiveOptions options;
    options.secret_key = std::move(secret_key);
    return options;
}

// The build's development key pair (made at configure time).
std::filesystem::path dev_secret_key();
std::filesystem::path dev_public_key_file();
// A fresh key pair in `folder` (minisign -G, no password): the secret key's path.
Result<std::filesystem::path> make_key_pair(const std::filesystem::path& folder);
// Signs a file with a secret key: the signature file's text.
Result<std::string> sign_file(const std::filesystem::path& file, const std::filesystem::path& secret_key,
                              bool legacy = false, const std::string& trusted_comment = "tulv development component");

// The archive's signature made again by its own key, with `trusted_comment`.
Result<std::string> sign_again(const DevArchive& archive, const std::string& trusted_comment);

// Lays the files out under `tree` as an archive would hold them.
Result<> write_dev_tree(const std::filesystem::path& tree, const std::vector<DevArchiveFile>& files);

Result<DevArchive> make_dev_archive(const std::filesystem::path& work, const std::vector<DevArchiveFile>& files,
                                    const DevArchiveOptions& options = {});
std::string sha256_hex_of(std::string_view bytes);

class DevComponents {
public:
    explicit DevComponents(std::string base_url) : m_base(std::move(base_url)) {}

    // Publishes the archive as the kind's entry, served at
    // /dev/components/{kind}.zip.
    void publish(const std::string& kind, const std::string& version, const DevArchive& archive);
    // The kind's entry as given (or null), whatever it says.
    void set_entry(const std::string& kind, nlohmann::json entry);
    // Serves these bytes under the archive's name (a tampered archive behind
    // an unchanged entry).
    void replace_bytes(const std::string& kind, std::string bytes);
    std::string archive_url(const std::string& kind) const;

    DevReply manifest() const;
    DevReply archive(const DevRequest& request) const;

private:
    std::string m_base;
    mutable std::mutex m_mutex;
    nlohmann::json m_entries = nlohmann::json::object();
    std::map<std::string, std::shared_ptr<const std::string>> m_archives;
};

std::shared_ptr<DevComponents> add_component_endpoints(DevService& service);

// The stand-in voice component signed at build time, when the build made
// one: published as version "dev-1".
void publish_dev_voice(DevComponents& components);

}  // namespace tulv::testing
