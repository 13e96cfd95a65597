// The character scale: the pet window is (300 × c + 240) by max(450 × c,
// 640) logical pixels and keeps its bottom-right corner when it is resized.
//
// Any thread, with window operations that fit the thread.
#pragma once

#include "base/result.h"
#include "pet/window_ops.h"

namespace tulv::app {
class App;
}

namespace tulv::pet {

inline constexpr std::string_view kScaleOutOfRange = "角色大小需要在 80% 到 200% 之间。";

// Resizes the pet window for character scale c around its bottom-right
// corner; answers its new outer size in physical pixels.
Result<shell::PhysicalSize> apply_pet_scale(WindowOps& ops, double c);

// The `set_scale` command after its window check (main thread): resizes,
// lets the chat follow, stores the scale in the settings (their file is
// written in the background, as every settings change from the main
// thread) and in the companion state.
Result<> set_pet_scale(app::App& app, double scale);

}  // namespace tulv::pet
