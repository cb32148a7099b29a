// Window-to-entry matching: which desktop entry a window and its process belong to.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// How many arguments an `Exec` value passes after its program, field codes (%f, %U, ...) not
/// counted.
std::size_t execArgumentCount(std::string_view exec);

/// The `Exec` programs of one catalog's applications, for the executable rule of
/// matchWindowApplication: their file names at once, and the files they resolve to through
/// $PATH once, at the first question that needs them, so that naming many windows over one
/// catalog searches $PATH once per program rather than once per window. Files are looked at
/// through ForeignPaths::shared(), under its deadline; a program that was late is looked for
/// again at the next question. Safe to share between threads; keeps the catalog alive.
class ExecPrograms {
 public:
  explicit ExecPrograms(std::shared_ptr<const DesktopEntryCatalog> catalog);

  /// The applications whose program is the executable `executable` (a path): by its file
  /// name, or found through $PATH as the same file; none for launchers. In listing order.
  std::vector<const DesktopApplication*> runningAs(const std::string& executable) const;

  const DesktopEntryCatalog& catalog() const { return *catalog_; }

 private:
  struct Program {
    const DesktopApplication* application = nullptr;
    std::string program;
    std::string fileName;
    bool launcher = false;
    /// The file found through $PATH (device, inode), once resolved.
    std::optional<std::pair<dev_t, ino_t>> file;
    /// Looked for, and not late.
    bool resolved = false;
  };
  /// Looks for the programs not resolved yet; mutex_ held.
  void resolve() const;

  std::shared_ptr<const DesktopEntryCatalog> catalog_;
  mutable std::mutex mutex_;
  mutable std::vector<Program> programs_;
};

/// The application of `catalog` (NoDisplay ones included) that `facts` belong to, by the first
/// rule that finds one, each trying the applications in listing order:
///  1. the GTK application id is a desktop file ID;
///  2. the sandbox id is a desktop file ID;
///  3. the WM_CLASS class or instance equals an entry's `StartupWMClass`, ignoring ASCII case;
///  4. the WM_CLASS class or instance equals a desktop file ID, ignoring ASCII case;
///  5. the program of an entry's `Exec` has the executable's file name, or found through $PATH
///     it is the executable's file; never for interpreters, shells and launchers (python3, sh,
///     env, flatpak...), which run the programs of many entries. Of several such entries the
///     one whose desktop file ID or `StartupWMClass` is the window's class or instance
///     (ignoring ASCII case; for a reverse-DNS ID its last part counts too), then a listed one
///     (not `NoDisplay`), then the one whose `Exec` passes the fewest arguments, then the
///     first in listing order: so a program's own entry wins over the entries of its
///     settings dialog or of its other modes.
/// `programs`, when given, is the ExecPrograms of `catalog` (kept between calls); without it
/// one is made for this call. Null when none matches.
const DesktopApplication* matchWindowApplication(const DesktopEntryCatalog& catalog,
                                                 const WindowApplicationFacts& facts,
                                                 const ExecPrograms* programs = nullptr);

}  // namespace adapter
