// A desktop's default program that only notes what it was started with: a
// desktop entry for one MIME type, named the default in mimeapps.list, whose
// script writes the file path it got to `note` (moved into place once whole,
// so a reader never sees half a line). GIO reads these at its first look-up.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tulv::testing {

inline void install_recording_handler(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                                      std::string_view mime, const std::filesystem::path& note) {
    const auto apps = data_home / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(config_home);
    // "%%" is a desktop entry's own percent sign.
    std::ofstream(apps / "tulv-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Handler\nMimeType=" << mime << ";\n"
        << "Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" > " << note.string() << ".part && mv " << note.string()
        << ".part " << note.string() << "' sh %f\n";
    std::ofstream(config_home / "mimeapps.list") << "[Default Applications]\n" << mime << "=tulv-test-handler.desktop\n";
}

}  // namespace tulv::testing
