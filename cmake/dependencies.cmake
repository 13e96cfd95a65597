# Third-party libraries, all from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
# CRC-32 of the ZIP entries we write.
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url CONFIG)

# Asio and Beast are compiled once, in src/base/asio_impl.cpp.
add_library(tulv_boost INTERFACE)
target_compile_definitions(tulv_boost INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_URL_NO_LIB)
target_link_libraries(tulv_boost INTERFACE Boost::headers Boost::url Threads::Threads)

# Reads component archives (ZIP with deflate).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# Decompresses the embedded front end.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xscrnsaver xtst xrandr xres)
# The media players on the session bus (MPRIS).
pkg_check_modules(PLAYERCTL REQUIRED IMPORTED_TARGET playerctl)
# Whether other programs play sound (PulseAudio, also PipeWire's pulse server).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# The screen snapshot: JPEG encoding and linear resampling; the screenshot
# tool's PNG files.
pkg_check_modules(SNAPSHOT REQUIRED IMPORTED_TARGET libjpeg pixman-1 libpng)
# Tray avatars: decoding by our chosen loader, Lanczos-3 scaling.
pkg_check_modules(PICTURES REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0 pixman-1)
# The installed-apps scan: GLib's Unicode tables in the core (names and merge
# keys), GIO's desktop entries and AppStream's metadata in the platform layer.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(APPSTREAM REQUIRED IMPORTED_TARGET appstream gio-unix-2.0)
