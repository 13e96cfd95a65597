#include "dev_service_components.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/read_file.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestPath = "/api/desktop/components/linux-x86_64";
constexpr std::string_view kComponentArchivePrefix = "/dev/components/";

// Single quotes around a word for /bin/sh.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Result<> run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("failed: " + command);
    return {};
}


std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t read_u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
void write_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Rewrites names and declared sizes in both headers of each entry, walking
// the central directory from the end record (the archive has no comment).
Result<> patch_headers(std::string& bytes, const DevArchiveOptions& options) {
    if (bytes.size() < 22 || read_u32(bytes, bytes.size() - 22) != 0x06054b50) return fail("no end record");
    const std::size_t count = read_u16(bytes, bytes.size() - 22 + 10);
    std::size_t at = read_u32(bytes, bytes.size() - 22 + 16);
    for (std::size_t i = 0; i < count; ++i) {
        if (read_u32(bytes, at) != 0x02014b50) return fail("broken central directory");
        const std::size_t name_length = read_u16(bytes, at + 28);
        const std::size_t local = read_u32(bytes, at + 42);
        const std::string name = bytes.substr(at + 46, name_length);
        for (const auto& [from, to] : options.renames) {
            if (name != from) continue;
            if (to.size() != from.size()) return fail("a rename must keep the name's length");
            bytes.replace(at + 46, name_length, to);
            bytes.replace(local + 30, name_length, to);
        }
        if (const auto it = options.declared_sizes.find(name); it != options.declared_sizes.end()) {
            write_u32(bytes, at + 24, it->second);
            write_u32(bytes, local + 22, it->second);
        }
        at += 46 + name_length + read_u16(bytes, at + 30) + read_u16(bytes, at + 32);
    }
    return {};
}

}  // namespace

fs::path dev_secret_key() { return TULV_DEV_SECRET_KEY; }
fs::path dev_public_key_file() { return TULV_DEV_PUBLIC_KEY; }

Result<fs::path> make_key_pair(const fs::path& folder) {
    fs::create_directories(folder);
    const auto secret = folder / "other.key";
    TRY(run_shell("minisign -G -f -W -p " + quoted((folder / "other.pub").string()) + " -s " + quoted(secret.string()) +
                  " >/dev/null 2>&1"));
    return secret;
}

Result<std::string> sign_file(const fs::path& file, const fs::path& secret_key, bool legacy,
                              const std::string& trusted_comment) {
    const auto signature = file.string() + ".minisig";
    TRY(run_shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_key.string()) + " -m " +
                  quoted(file.string()) + " -x " + quoted(signature) + " -t " + quoted(trusted_comment) +
                  " >/dev/null 2>&1"));
    return read_file(signature);
}

std::string sha256_hex_of(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

Result<> write_dev_tree(const fs::path& tree, const std::vector<DevArchiveFile>& files) {
    for (const auto& file : files) {
        const auto target = tree / file.path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (file.path.ends_with('/')) {
            fs::create_directories(target, ec);
            continue;
        }
        if (file.link) {
            fs::create_symlink(file.content, target, ec);
            if (ec) return fail(ec.message());
            continue;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << file.content;
        out.close();
        if (!out) return fail("cannot write " + target.string());
        fs::permissions(target, static_cast<fs::perms>(file.mode), ec);
        if (ec) return fail(ec.message());
    }
    return {};
}

Result<DevArchive> make_dev_archive(const fs::path& work, const std::vector<DevArchiveFile>& files,
                                    const DevArchiveOptions& options) {
    const auto tree = work / "tree";
    const auto zip = work / "archive.zip";
    std::error_code ec;
    fs::remove_all(tree, ec);
    fs::remove(zip, ec);
    fs::create_directories(tree);
    TRY(write_dev_tree(tree, files));
    // -X leaves out extra fields, -y stores links as links, -r walks the tree.
    TRY(run_shell("cd " + quoted(tree.string()) + " && zip -q -X -y -r " + quoted(zip.string()) + " . >/dev/null"));
    auto bytes = TRY(read_file(zip));
    TRY(patch_headers(bytes, options));
    {
        std::ofstream out(zip, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const auto key = options.secret_key.empty() ? dev_secret_key() : options.secret_key;
    auto signature = TRY(sign_file(zip, key, options.legacy, options.trusted_comment));
    return DevArchive{bytes, sha256_hex_of(bytes), std::move(signature), key, options.legacy};
}

Result<std::string> sign_again(const DevArchive& archive, const std::string& trusted_comment) {
    std::string folder = (fs::temp_directory_path() / "tulv-sign-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return fail("cannot make a folder to sign in");
    const auto file = fs::path(folder) / "archive.zip";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << archive.bytes;
    const auto key = archive.secret_key.empty() ? dev_secret_key() : archive.secret_key;
    auto signature = sign_file(file, key, archive.legacy, trusted_comment);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return signature;
}

void DevComponents::publish(const std::string& kind, const std::string& version, const DevArchive& archive) {
    std::lock_guard lock(m_mutex);
    m_entries[kind] = {{"version", version},
                       {"url", m_base + std::string(kComponentArchivePrefix) + kind + ".zip"},
                       {"sha256", archive.sha256},
                       {"size", archive.bytes.size()},
                       {"signature", archive.signature}};
    m_archives[kind + ".zip"] = std::make_shared<const std::string>(archive.bytes);
}

void DevComponents::set_entry(const std::string& kind, nlohmann::json entry) {
    std::lock_guard lock(m_mutex);
    m_entries[kind] = std::move(entry);
}

void DevComponents::replace_bytes(const std::string& kind, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_archives[kind + ".zip"] = std::make_shared<const std::string>(std::move(bytes));
}

std::string DevComponents::archive_url(const std::string& kind) const {
    return m_base + std::string(kComponentArchivePrefix) + kind + ".zip";
}

DevReply DevComponents::manifest() const {
    std::lock_guard lock(m_mutex);
    return DevReply::json(200, m_entries);
}

DevReply DevComponents::archive(const DevRequest& request) const {
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_archives.find(request.path.substr(kComponentArchivePrefix.size()));
        if (it == m_archives.end()) return DevReply::error(404, "not_found");
        bytes = it->second;
    }
    return DevReply::text(200, *bytes, "application/zip");
}

std::shared_ptr<DevComponents> add_component_endpoints(DevService& service) {
    auto components = std::make_shared<DevComponents>(service.url());
    service.route("GET", std::string(kManifestPath), [components](const DevRequest&) { return components->manifest(); });
    service.route("GET", std::string(kComponentArchivePrefix) + "*",
                  [components](const DevRequest& request) { return components->archive(request); });
    return components;
}

void publish_dev_voice(DevComponents& components) {
    const fs::path folder = TULV_DEV_COMPONENTS_DIR;
    auto bytes = read_file(folder / "voice.zip");
    auto signature = read_file(folder / "voice.zip.minisig");
    if (!bytes || !signature) return;
    components.publish("voice", "dev-1", DevArchive{*bytes, sha256_hex_of(*bytes), *signature, {}, false});
}

}  // namespace tulv::testing
