// The sealed media cache: character media stored on disk only encrypted
// (AES-256-CTR, see keystream.h), one file per object id with no header or
// tag, byte n of the file being byte n of the medium encrypted. Two folders
// under the data folder: `objects` (downloads) and `characters` (media a
// character command keeps: cards' idle clips, rooms, creation pictures),
// each pruned by its total size (asset_download.h); both 0700. The format
// detects no tampering: the files are a local cache that only this program
// writes.
//
// Pages never see a path: they load `object_url(id)` from the media server,
// and `serve_sealed_object` decrypts the asked bytes on the fly.
//
// Blocking: everything here may wait on the disk or the credential store;
// call it from the blocking pool. Any thread; writers replace files whole by
// rename, so readers see an old or a new file, never a partial one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_write.h"
#include "base/result.h"
#include "base/stopping.h"
#include "characters/cache_key.h"
#include "shell/protocol_response.h"

namespace tulv::characters {

enum class SealedKind { objects, characters };

inline constexpr std::string_view kBadServerObjectId = "服务器素材标识无效。";
inline constexpr std::string_view kNotCached = "人物素材不在本机缓存里。";
inline constexpr std::string_view kUnreadable = "无法读取人物素材缓存。";
inline constexpr std::string_view kNotDropped = "无法删除损坏的人物素材。";

// <data>/work/cache/sealed/objects or .../characters.
std::filesystem::path sealed_dir(const std::filesystem::path& data_dir, SealedKind kind);
// The kind's folder joined with the id; refuses anything but 32 lower-case
// hex digits ("素材标识无效。"), so no id can name a path elsewhere.
Result<std::filesystem::path> sealed_cache_file(const std::filesystem::path& data_dir, SealedKind kind,
                                                std::string_view id);
// True when the sealed file is a regular, non-empty file; any error is false.
bool sealed_object_present(const std::filesystem::path& data_dir, SealedKind kind, std::string_view id);

class SealedCache;

// Removes a downloaded object whose bytes turned out damaged, under the
// objects lock, so that the next download of it fetches it again; an object
// already gone counts as removed. Media a character command keeps are left:
// the objects folder is served first. "素材标识无效。" for a bad id,
// "无法删除损坏的人物素材。" when the file stays.
Result<> drop_sealed_object(SealedCache& cache, std::string_view id);

// The installation's cache: its data folder and its key. One per process
// (the application owns it); not copied or moved.
class SealedCache {
public:
    // `stopping`: see CacheKeyCell.
    SealedCache(std::filesystem::path data_dir, os::CredentialStore* store, std::optional<log::Logger> logger,
                std::optional<Stopping> stopping = std::nullopt);
    SealedCache(const SealedCache&) = delete;
    SealedCache& operator=(const SealedCache&) = delete;

    const std::filesystem::path& data_dir() const { return m_data_dir; }
    // The key, read or created on first use (cache_key.h).
    Result<CacheKey> key() { return m_key.get(); }
    // A keystream of the object positioned at `offset` (the reader's id rule).
    Result<Keystream> open_object(std::string_view id, std::uint64_t offset);

    // Held around every change of the objects folder's contents that must not
    // interleave: a download's rename and the prune after it.
    std::mutex& objects_lock() { return m_objects_lock; }
    // The same for the characters folder: a sealing and the prune after it.
    std::mutex& characters_lock() { return m_characters_lock; }

private:
    std::filesystem::path m_data_dir;
    CacheKeyCell m_key;
    std::mutex m_objects_lock;
    std::mutex m_characters_lock;
};

// Writes a sealed file as it arrives: the chunks are encrypted into a
// temporary file beside the target, which `commit` flushes and renames over
// it. Dropped without a commit, the temporary is removed and the target is
// untouched. One chunk in memory at a time, however long the medium.
class SealedWriter {
public:
    static Result<SealedWriter> open(SealedCache& cache, SealedKind kind, std::string_view id);

    // Encrypts the chunk in place and appends it.
    Result<> append(std::string& chunk);
    std::uint64_t size() const { return m_written; }
    // Flushes, renames over the target and flushes the folder; the target.
    Result<std::filesystem::path> commit();

private:
    SealedWriter(AtomicFile file, Keystream stream) : m_file(std::move(file)), m_stream(std::move(stream)) {}
    AtomicFile m_file;
    Keystream m_stream;
    std::uint64_t m_written = 0;
};

// Seals a whole medium: the sealed file's path, or "服务器素材标识无效。", the
// key's text, or "无法完成人物素材缓存（<kind of I/O failure>）。".
Result<std::filesystem::path> seal_asset(SealedCache& cache, SealedKind kind, std::string_view id,
                                         std::string plain);

// The content type by the first bytes: MP4, PNG, JPEG, WebP, else
// "application/octet-stream".
std::string sniff_media_type(std::string_view bytes);

// The address a page loads the object from: `stream_base` is the media
// server's stream address as pages see it ("http://127.0.0.1:<port>/<token>
// /stream"), followed by "/object/" and the id.
std::string object_url(std::string_view stream_base, std::string_view id);

// One "/object/<id>" request: from the objects folder, else the characters
// folder; at most 4 MiB per answer, a file up to 32 MiB whole when no range
// is asked; content type sniffed from the decrypted start. Errors are text
// answers: 404 "人物素材不在本机缓存里。", 416, 500 with the reader's or the
// key's text.
shell::ProtocolResponse serve_sealed_object(SealedCache& cache, std::string_view id,
                                            const std::optional<std::string>& range);

}  // namespace tulv::characters
