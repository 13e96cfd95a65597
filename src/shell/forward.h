// The shell's roles by name, for the headers that only hold references to
// them (each folder's context record, the application's platform record):
// their definitions bring the roles' records and headers, which stay with
// the code that calls them.
#pragma once

namespace tulv::shell {

class Loop;
class Windows;
class WindowGeometry;
class WindowInput;
class Screen;
class Pages;
class MediaRoutes;
class Clipboard;
class Opener;
class Notifier;
class Tray;
class GlobalShortcuts;
// The whole shell, every role in one object (shell.h).
class Shell;

}  // namespace tulv::shell

namespace tulv::os {

// The file dialogs, a role of the shell's declared among the system's own.
class FileDialogs;

}  // namespace tulv::os
