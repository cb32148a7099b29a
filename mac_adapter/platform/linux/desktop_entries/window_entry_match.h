// Window-to-entry matching: which desktop entry a window and its process belong to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

namespace adapter {

/// What a window and the process owning it tell about their application.
struct WindowApplicationFacts {
  /// The window's _GTK_APPLICATION_ID.
  std::optional<std::string> gtkApplicationId;
  /// The id that Flatpak or Snap gave the process.
  std::optional<std::string> sandboxId;
  /// The instance and class parts of the window's WM_CLASS.
  std::optional<std::string> wmInstance;
  std::optional<std::string> wmClass;
  /// The path of the process's executable (/proc/<pid>/exe).
  std::optional<std::string> executable;
};

/// The program of an `Exec` value: its first word, with the quoting and escapes of the Desktop
/// Entry format resolved; nothing when there is none.
std::optional<std::string> execProgram(std::string_view exec);

/// The application of `catalog` (NoDisplay ones included) that `facts` belong to, by the first
/// rule that finds one, each trying the applications in listing order:
///  1. the GTK application id is a desktop file ID;
///  2. the sandbox id is a desktop file ID;
///  3. the WM_CLASS class or instance equals an entry's `StartupWMClass`, ignoring ASCII case;
///  4. the WM_CLASS class or instance equals a desktop file ID, ignoring ASCII case;
///  5. the program of an entry's `Exec` has the executable's file name, or (when the program
///     is not named that way) found through $PATH it is the executable's file; never for
///     interpreters, shells and launchers (python3, sh, env, flatpak...), which run the
///     programs of many entries.
/// Null when none matches.
const DesktopApplication* matchWindowApplication(const DesktopEntryCatalog& catalog,
                                                 const WindowApplicationFacts& facts);

}  // namespace adapter
