// This installation's device identity: the name under which the account
// service knows this computer among the account's devices. The id is made on
// the first call that needs it and lives only in `work/app/device.json` under
// the data root; every call reads the file again, so a lost or damaged file
// is replaced by a new id on the next call.
//
// Blocking (file I/O): call `device_id` on the blocking pool or from a thread
// that may block, from any number of threads at once; a process-wide lock
// around the read-or-create step makes two first calls agree on one id.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::account::device {

inline constexpr std::string_view kDeviceFile = "work/app/device.json";

inline constexpr std::string_view kCannotSaveDevice = "无法保存设备信息。";
inline constexpr std::string_view kInvalidDeviceId = "设备 ID 无效。";

// The device id (32 lower-case hex digits of a UUID v7), read from the file
// or, when the file is missing, unreadable, malformed or holds an id that
// fails the check, made anew and saved. Fails only when a new id cannot be
// saved ("无法保存设备信息。"); the file is never removed.
Result<std::string> device_id(const std::filesystem::path& data_root);

// "/api/devices/" and a device id from outside (a window, the device list):
// 1 to 64 bytes of ASCII letters, digits, '-' and '_', else "设备 ID 无效。".
Result<std::string> device_path(std::string_view id);

}  // namespace tulv::account::device
