// The film window's media on the `stream` routes: videos are downloaded once
// from the account service into `work/cache/film` and served from the file
// in byte ranges, only while the film window shows that item; pictures are
// fetched from the service for every request and answered whole. Every
// outcome is a complete answer (a refusal carries its sentence).
//
// The cached file appears only by the final rename of a finished download,
// so a reader never sees a part of one. Downloads wait for each other (one
// lock over all items); serving a cached file waits for nothing.
//
// Threads: each request is a task on the shared runtime; file work runs on
// the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"

namespace tulv::film {
struct Context;
}

namespace tulv::film {

inline constexpr std::string_view kFilmPutAway = "画面已经收起。";
inline constexpr std::string_view kVideoSendFailed = "视频传输失败。";
inline constexpr std::string_view kNoCacheFolder = "缓存目录无效。";
inline constexpr std::string_view kCacheFolderFailed = "无法创建缓存目录。";
inline constexpr std::string_view kVideoNotSaved = "无法保存视频。";
inline constexpr std::string_view kVideoBroken = "视频传输中断。";
inline constexpr std::string_view kVideoTooLarge = "视频大小超过限制。";
inline constexpr std::string_view kVideoNotWritten = "无法写入视频缓存。";
inline constexpr std::string_view kVideoNotFinished = "无法完成视频缓存。";
inline constexpr std::string_view kVideoReadFailed = "读取视频失败。";
inline constexpr std::string_view kImageSendFailed = "图片传输失败。";
inline constexpr std::string_view kImageUnavailable = "图片不可用。";

inline constexpr std::size_t kImageLimit = 8'388'608;
inline constexpr std::chrono::seconds kVideoTimeLimit{60};
inline constexpr std::chrono::seconds kImageTimeLimit{20};
// Other videos kept beside the one just downloaded.
inline constexpr std::size_t kKeptOthers = 11;

// The folder of cached videos under the per-user data folder.
std::filesystem::path film_cache_folder(const std::filesystem::path& data_dir);

// The cached videos a prune may delete, oldest first: every ".mp4" file of
// the folder but `fresh` (an unreadable time sorts first; equal times keep
// the listing's order).
std::vector<std::filesystem::path> cached_films_oldest_first(const std::filesystem::path& folder,
                                                             const std::filesystem::path& fresh);

// Deletes the oldest until `kKeptOthers` others remain; failures are ignored.
void prune_film_cache(const std::filesystem::path& folder, const std::filesystem::path& fresh);

// The image's content type from the service's "content-type": kept when it
// is plain visible text that begins with "image/", else "image/jpeg".
std::string image_content_type(const std::string* header);

// A video request of the film page: `cache_name` names the file, `service_path`
// the service's address of the video, `key` the showing key it needs.
Task<shell::ProtocolResponse> fetch_film_video(film::Context& ctx, shell::StreamRequest request, std::string cache_name,
                                               std::string service_path, std::string key);

// A picture request: fetched whole from `service_path`.
Task<shell::ProtocolResponse> fetch_film_image(film::Context& ctx, std::string service_path);

// Registers the five film and chat-media routes through `sink`.
void register_film_routes(const shell::RouteSink& sink, film::Context& ctx);

}  // namespace tulv::film
