#include "components/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/out_file.h"
#include "base/read_file.h"
#include "base/text.h"
#include "components/texts.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 256 * 1024;

struct ZipClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipClose>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileClose>;

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

// 0755 for an entry with an execute bit in its Unix mode, else 0644.
mode_t file_mode(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return 0644;
    if (system != ZIP_OPSYS_UNIX) return 0644;
    const mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
    return (unix_mode & 0111) ? 0755 : 0644;
}

// Refuses the archive before anything is written when it holds too many
// entries or declares more bytes than the limit; each entry's copy then
// stops at its declared size, so the inflated total stays within it too.
Result<std::vector<zip_uint64_t>> declared_sizes(zip_t* archive, const ExtractLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return fail(with_cause("组件包损坏：", archive_error(archive)));
    if (static_cast<std::uint64_t>(count) > limits.entries) return fail(std::string(kArchiveOverLimit));
    std::vector<zip_uint64_t> sizes;
    sizes.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return fail(with_cause("读取组件包条目失败：", archive_error(archive)));
        if (stat.size > limits.total_bytes - total) return fail(std::string(kArchiveOverLimit));
        total += stat.size;
        sizes.push_back(stat.size);
    }
    return sizes;
}

// Copies one entry's data, at most its declared size (one byte more is the
// limit's failure, not the checksum's), into a new plain file.
Result<> copy_entry(zip_file_t* entry, const fs::path& target, mode_t mode, zip_uint64_t declared,
                    std::vector<char>& buffer) {
    auto file = OutFile::create(target, mode);
    if (!file) return fail(with_cause("写入文件失败：", file.error()));
    zip_uint64_t copied = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) return fail(with_cause("解压文件失败：", zip_file_strerror(entry)));
        if (n == 0) break;
        copied += static_cast<zip_uint64_t>(n);
        if (copied > declared) return fail(std::string(kArchiveOverLimit));
        auto written = file->write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!written) return fail(with_cause("解压文件失败：", written.error()));
    }
    if (auto closed = file->close(); !closed) return fail(with_cause("解压文件失败：", closed.error()));
    return {};
}

Result<> make_folder(const fs::path& folder, std::string_view prefix) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(with_cause(prefix, ec.message()));
    return {};
}

Result<> extract_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared, const fs::path& staging,
                       std::vector<char>& buffer) {
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail(with_cause("读取组件包条目失败：", archive_error(archive)));
    const char* raw = zip_get_name(archive, index, 0);
    if (!raw) return fail(with_cause("读取组件包条目失败：", archive_error(archive)));
    std::string_view name(raw);
    if (name.ends_with('/')) {
        while (name.ends_with('/')) name.remove_suffix(1);
        // A directory entry that would leave the folder is skipped: nothing
        // of it would be written anyway.
        const auto relative = check_archive_path(name);
        if (!relative) return {};
        return make_folder(staging / *relative, "创建目录失败：");
    }
    const auto relative = TRY(check_archive_path(name));
    const auto target = staging / relative;
    TRY(make_folder(target.parent_path(), "创建父目录失败："));
    return copy_entry(entry.get(), target, file_mode(archive, index), declared, buffer);
}

Result<> write_installed(const fs::path& staging, const InstalledMeta& meta) {
    const auto fault = [](const std::string& cause) { return fail(with_cause("写入组件元数据失败：", cause)); };
    auto file = OutFile::create(staging / kInstalledFile, 0644);
    if (!file) return fault(file.error());
    if (auto written = file->write(installed_json(meta)); !written) return fault(written.error());
    if (auto closed = file->close(); !closed) return fault(closed.error());
    return {};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(InstalledMeta, (), (version, sha256))

std::string installed_json(const InstalledMeta& meta) {
    std::string out = "{\n  \"version\": ";
    json_io::write_string(meta.version, out);
    out += ",\n  \"sha256\": ";
    json_io::write_string(meta.sha256, out);
    out += "\n}";
    return out;
}

std::optional<InstalledMeta> read_installed_meta(const fs::path& folder) {
    const auto text = read_file(folder / kInstalledFile);
    if (!text) return std::nullopt;
    auto meta = record::read_json<InstalledMeta>(*text);
    if (!meta) return std::nullopt;
    return std::move(*meta);
}

Result<fs::path> check_archive_path(std::string_view name) {
    const auto illegal = [name] { return fail(std::string(kArchivePathIllegal) + std::string(name)); };
    if (name.find('\0') != std::string_view::npos) return illegal();
    // A leading separator is a root, two of them a UNC or device prefix.
    if (!name.empty() && is_separator(name.front())) return illegal();
    if (has_drive_prefix(name)) return illegal();
    fs::path out;
    bool any = false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const auto part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return illegal();
        out /= std::string(part);
        any = true;
    }
    if (!any) return fail(std::string(kArchivePathEmpty));
    return out;
}

Result<> extract_archive(const fs::path& archive_path, const fs::path& staging, const ExtractLimits& limits) {
    TRY(make_folder(staging, "无法创建解压目录："));
    UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(with_cause("无法打开组件包：", text::errno_text(errno)));
    int code = 0;
    // libzip takes the descriptor over on success and closes it itself.
    ZipArchive archive(zip_fdopen(fd.get(), 0, &code));
    if (archive) fd.release();
    if (!archive) {
        fd.reset();
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail(with_cause("组件包损坏：", reason));
    }
    const auto sizes = TRY(declared_sizes(archive.get(), limits));
    std::vector<char> buffer(kCopyBuffer);
    for (zip_uint64_t i = 0; i < sizes.size(); ++i) TRY(extract_entry(archive.get(), i, sizes[i], staging, buffer));
    return {};
}

Result<> extract_component(const fs::path& archive_path, const fs::path& staging, ComponentKind kind,
                           const InstalledMeta& meta, const ExtractLimits& limits) {
    TRY(extract_archive(archive_path, staging, limits));
    if (!component_content_complete(staging, kind)) return fail(std::string(kind_name(kind)) + " " + std::string(kIncomplete));
    return write_installed(staging, meta);
}

}  // namespace tulv::components
