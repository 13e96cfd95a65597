#include "drops/packing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/fd.h"
#include "base/utf8.h"
#include "drops/landing.h"
#include "drops/zip_writer.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kPackCopyPiece = 256 * 1024;

struct PackDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct PackPending {
    std::filesystem::path folder;
    std::string name;
};

enum class PackKind { folder, file, skipped };

// By the item itself, never what a link points to.
Result<PackKind> classify_item(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(unreadable_errno(errno));
    if (S_ISDIR(st.st_mode)) return PackKind::folder;
    if (S_ISREG(st.st_mode)) return PackKind::file;
    return PackKind::skipped;
}

// Opened without following a link and without blocking, then checked again:
// an item swapped for a FIFO or a link after the listing is refused here.
Result<> open_regular(const std::filesystem::path& path, UniqueFd& out) {
    out.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!out) return fail(unreadable_errno(errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return fail(unreadable_errno(errno));
    if (!S_ISREG(st.st_mode)) return fail(unreadable_errno(EINVAL));
    return {};
}

// One file's bytes into its entry; nullopt when cancelled.
Result<bool> copy_into_entry(const std::filesystem::path& path, ZipWriter& zip, std::vector<char>& buffer,
                       const Cancellation& cancelled) {
    UniqueFd file;
    TRY(open_regular(path, file));
    for (;;) {
        if (cancelled.is_raised()) return false;
        const auto n = read_some(file.get(), buffer);
        if (!n) return fail(unreadable_errno(n.error()));
        if (*n == 0) return true;
        TRY(zip.write({buffer.data(), *n}));
    }
}

std::unexpected<Failure<SendError>> not_packed(std::string reason) {
    return fail(SendError::failed, std::move(reason));
}

}  // namespace

std::optional<std::string> final_name(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t at = 0;
    while (at <= path.size()) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(at, end - at);
        if (!part.empty() && part != ".") last = part;
        at = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

std::string folder_label(std::string_view path) {
    auto name = final_name(path);
    if (!name || !utf8::is_valid(*name)) return "folder";
    return *name;
}

std::string next_archive_file_name(std::string_view label) {
    static std::atomic<std::uint64_t> counter{0};
    return std::to_string(counter.fetch_add(1)) + "-" + safe_file_name(label) + ".zip";
}

PackOutcome pack_folder_zip(const std::filesystem::path& folder, std::string_view label,
                            const std::filesystem::path& archive, const Cancellation& cancelled) {
    auto created = ZipWriter::create(archive);
    if (!created) return not_packed(created.error());
    ZipWriter& zip = *created;
    std::vector<char> buffer(kPackCopyPiece);
    std::vector<PackPending> stack{{folder, std::string(label)}};
    while (!stack.empty()) {
        const PackPending current = std::move(stack.back());
        stack.pop_back();
        if (auto added = zip.add_folder(current.name); !added) return not_packed(added.error());
        std::unique_ptr<DIR, PackDirCloser> dir(::opendir(current.folder.c_str()));
        if (!dir) return not_packed(unreadable_errno(errno));
        for (;;) {
            if (cancelled.is_raised()) return fail(SendError::cancelled, {});
            errno = 0;
            const dirent* item = ::readdir(dir.get());
            if (!item) {
                if (errno != 0) return not_packed(unreadable_errno(errno));
                break;
            }
            const std::string_view raw = item->d_name;
            if (raw == "." || raw == "..") continue;
            const auto path = current.folder / raw;
            const auto kind = classify_item(path);
            if (!kind) return not_packed(kind.error());
            const auto child = current.name + "/" + utf8::lossy(raw);
            if (*kind == PackKind::folder) {
                stack.push_back({path, child});
            } else if (*kind == PackKind::file) {
                if (auto begun = zip.begin_file(child); !begun) return not_packed(begun.error());
                auto copied = copy_into_entry(path, zip, buffer, cancelled);
                if (!copied) return not_packed(copied.error());
                if (!*copied) return fail(SendError::cancelled, {});
                if (auto ended = zip.end_file(); !ended) return not_packed(ended.error());
            }
        }
    }
    if (auto finished = zip.finish(); !finished) return not_packed(finished.error());
    return {};
}

}  // namespace tulv::drops
