#include "drops/landing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <expected>
#include <vector>

#include "base/ascii.h"
#include "base/fd.h"
#include "base/text.h"
#include "base/utf8.h"
#include "drops/protocol.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kMaxNameScalars = 180;
constexpr int kMaxVariant = 9999;

// Controls that turn the text's direction around: "photo\u202egpj.exe"
// reads as "photoexe.jpg". They are dropped, not replaced.
bool dropped_from_names(char32_t c) {
    return c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool replaced_in_names(char32_t c) {
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
    constexpr std::u32string_view kReserved = U"\"*:<>?|";
    return kReserved.find(c) != std::u32string_view::npos;
}

std::string_view trim_dots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

constexpr std::string_view kFallbackName = "file";

bool blank_name(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::decode(text, pos);
        if (c != U'.' && !utf8::is_white_space(c)) return false;
    }
    return true;
}

struct Reserved {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The file system's limit on one name, in bytes (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;

// The name of variant `n` (0: the name itself), its stem shortened by whole
// characters when the name would pass the file system's limit: a long name
// in a script of several bytes a character, or a taken name whose " (1)"
// would not fit, still lands.
std::string variant_name(std::string_view stem, std::string_view ext, int n) {
    std::string tail = n > 0 ? " (" + std::to_string(n) + ")" : std::string();
    if (!ext.empty()) tail += "." + std::string(ext);
    const std::size_t room = kMaxNameBytes > tail.size() ? kMaxNameBytes - tail.size() : 0;
    while (stem.size() > room) {
        // The last character goes whole: back over its continuation bytes.
        std::size_t cut = stem.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    return std::string(stem) + tail;
}

std::string candidate_name(std::string_view name, std::string_view stem, std::string_view ext, int n) {
    return n == 0 && name.size() <= kMaxNameBytes ? std::string(name) : variant_name(stem, ext, n);
}

// Failures below are errno values, or this one when every name is taken.
constexpr int kNoFreeName = -1;

std::string failure_text(int error) {
    if (error == kNoFreeName) return std::string(kTooManyNames);
    if (error == ENOSPC || error == EDQUOT) return std::string(kDiskFull);
    return text::errno_text(error);
}

std::expected<Reserved, int> reserve(const std::filesystem::path& folder, std::string_view name) {
    const auto [stem, ext] = split_extension(name);
    for (int n = 0; n <= kMaxVariant; ++n) {
        const auto path = folder / candidate_name(name, stem, ext, n);
        const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReceivedFileMode));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
        return Reserved{path, info.st_dev, info.st_ino};
    }
    return std::unexpected(kNoFreeName);
}

// Only the empty file this landing made may be replaced: something swapped in
// since (another file, a link) stays as it is.
bool still_ours(const Reserved& reserved) {
    struct stat info {};
    if (::lstat(reserved.path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == reserved.device &&
           info.st_ino == reserved.inode;
}

void tell(const LandingProbe* probe, LandingMoment moment) {
    if (probe) probe->at(moment);
}

ssize_t write_part(const LandingProbe* probe, int fd, const char* bytes, std::size_t size) {
    if (probe) return probe->write(fd, bytes, size);
    return ::write(fd, bytes, size);
}

// The part file, made exclusively and never through a link: the descriptor
// or the errno.
std::expected<UniqueFd, int> open_part(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReceivedFileMode));
    if (!fd) return std::unexpected(errno);
    // The mode passed to open is reduced by the umask; a received file keeps
    // exactly 0644, never more.
    if (::fchmod(fd.get(), kReceivedFileMode) != 0) {
        const int error = errno;
        fd.reset();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return fd;
}

// Where the file system cannot refuse to replace a name in a rename, an
// empty file reserved by exclusive creation takes the name first, and only
// that file is replaced.
std::expected<std::filesystem::path, int> place_over_reservation(const std::filesystem::path& source,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view name) {
    const auto reserved = reserve(folder, name);
    if (!reserved) return std::unexpected(reserved.error());
    if (!still_ours(*reserved)) return std::unexpected(EEXIST);
    if (::rename(source.c_str(), reserved->path.c_str()) != 0) {
        const int error = errno;
        ::unlink(reserved->path.c_str());
        return std::unexpected(error);
    }
    return reserved->path;
}

// Renames `source` onto the first free name made from `name` in `folder`,
// never replacing what is there: the name appears with the whole file or
// not at all.
std::expected<std::filesystem::path, int> place(const std::filesystem::path& source,
                                                const std::filesystem::path& folder, std::string_view name) {
    const auto [stem, ext] = split_extension(name);
    for (int n = 0; n <= kMaxVariant; ++n) {
        auto path = folder / candidate_name(name, stem, ext, n);
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return path;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) return place_over_reservation(source, folder, name);
        return std::unexpected(errno);
    }
    return std::unexpected(kNoFreeName);
}

// Copies all of `from` into `to` and syncs it: 0, or the errno.
int copy_synced(const LandingProbe* probe, int from, int to) {
    std::vector<char> buffer(256 * 1024);
    bool first = true;
    for (;;) {
        const auto n = read_some(from, buffer);
        if (!n) return n.error();
        if (*n == 0) break;
        for (std::size_t done = 0; done < *n;) {
            const ssize_t w = retry_on_eintr([&] { return write_part(probe, to, buffer.data() + done, *n - done); });
            if (w < 0) return errno;
            done += static_cast<std::size_t>(w);
        }
        if (first) tell(probe, LandingMoment::copying);
        first = false;
    }
    return ::fsync(to) == 0 ? 0 : errno;
}

// Makes the folder's new entry last through a crash of the machine, before
// the staged file it replaces goes.
void sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// The staged file through a hidden part file in `folder`, which becomes
// visible only whole; the staged file goes last.
Result<std::filesystem::path> copy_then_place(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                              std::string_view name, const LandingProbe* probe) {
    UniqueFd from(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from) return fail(failure_text(errno));
    const auto part = folder / (".tulv-landing-" + random_hex_id() + ".part");
    auto to = open_part(part);
    if (!to) return fail(failure_text(to.error()));
    int error = copy_synced(probe, from.get(), to->get());
    if (const int closed = to->close(); closed != 0 && error == 0) error = closed;
    from.reset();
    if (error != 0) {
        ::unlink(part.c_str());
        return fail(failure_text(error));
    }
    auto placed = place(part, folder, name);
    if (!placed) {
        ::unlink(part.c_str());
        return fail(failure_text(placed.error()));
    }
    sync_folder(folder);
    tell(probe, LandingMoment::placed);
    // A staged file that cannot be removed goes with its landing folder.
    ::unlink(staged.c_str());
    return std::move(*placed);
}

// A file index as the part names write it: decimal without leading zeros.
bool index_text(std::string_view text) {
    return !text.empty() && text.size() <= 20 && (text.size() == 1 || text.front() != '0') &&
           std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string cleaned;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = utf8::decode(name, pos);
        if (dropped_from_names(c)) continue;
        utf8::append(cleaned, replaced_in_names(c) ? U'_' : c);
    }
    const std::string_view trimmed = trim_dots(utf8::trim_white_space(cleaned));
    const std::string_view kept = utf8::take_scalars(trimmed, kMaxNameScalars);
    // A name of nothing but spaces and dots (". ." trims to one space) is one
    // that no file manager shows: it lands under the fallback name instead.
    return blank_name(kept) ? std::string(kFallbackName) : std::string(kept);
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

Result<std::filesystem::path> unique_download_path(const std::filesystem::path& folder, std::string_view name) {
    auto reserved = reserve(folder, name);
    if (!reserved) return fail(failure_text(reserved.error()));
    return std::move(reserved->path);
}

bool is_image_name(std::string_view name) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto [stem, ext] = split_extension(name);
    if (ext.empty() || !utf8::is_valid(ext)) return false;
    std::ranges::transform(ext, ext.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    constexpr std::array<std::string_view, 6> kPictures = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    return std::ranges::find(kPictures, ext) != kPictures.end();
}

std::filesystem::path part_file_path(const std::filesystem::path& folder, std::string_view session, std::size_t index) {
    return folder / (".tulv-" + std::string(session) + "-" + std::to_string(index) + ".part");
}

Result<int> create_part_file(const std::filesystem::path& path) {
    auto fd = open_part(path);
    if (!fd) return fail(text::errno_text(fd.error()));
    return fd->release();
}

unsigned land_status(LandError kind) { return kind == LandError::no_free_name ? 507u : 500u; }

KindedResult<std::filesystem::path, LandError> land_received_file(const std::filesystem::path& staged,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view name) {
    auto reserved = reserve(folder, safe_file_name(name));
    if (!reserved) return fail(LandError::no_free_name, {});
    // Whatever took the reserved name's place since is not ours to remove.
    if (!still_ours(*reserved)) return fail(LandError::move_failed, {});
    if (::rename(staged.c_str(), reserved->path.c_str()) != 0) {
        ::unlink(reserved->path.c_str());
        return fail(LandError::move_failed, {});
    }
    return reserved->path;
}

Result<std::filesystem::path> move_staged_file(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                               std::string_view name, const LandingProbe* probe) {
    const std::string cleaned = safe_file_name(name);
    if (!probe || !probe->copy_always()) {
        auto placed = place(staged, folder, cleaned);
        if (placed) return std::move(*placed);
        if (placed.error() != EXDEV) return fail(failure_text(placed.error()));
    }
    return copy_then_place(staged, folder, cleaned, probe);
}

bool is_own_part_file_name(std::string_view name) {
    constexpr std::string_view kPrefix = ".tulv-";
    constexpr std::string_view kSuffix = ".part";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    auto middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (middle.starts_with("landing-")) return ascii::is_hex_id(middle.substr(8), 32);
    const bool download = middle.starts_with("friend-");
    if (download) middle.remove_prefix(7);
    const auto dash = middle.rfind('-');
    if (dash == std::string_view::npos || !index_text(middle.substr(dash + 1))) return false;
    const auto owner = middle.substr(0, dash);
    return download ? valid_id(owner) : ascii::is_hex_id(owner, 32);
}

Result<> remove_own_part_files(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT) return {};
        return fail(text::errno_text(errno));
    }
    int first_error = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!is_own_part_file_name(name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT && first_error == 0) first_error = errno;
    }
    ::closedir(dir);
    if (first_error != 0) return fail(text::errno_text(first_error));
    return {};
}


}  // namespace tulv::drops
