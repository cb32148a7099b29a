// Window-to-entry matching: which desktop entry a window and its process belong to.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

namespace adapter {

/// What a window itself says about its application.
struct WindowHints {
  /// The instance and class parts of X11's WM_CLASS.
  std::optional<std::string> instance;
  std::optional<std::string> className;
  /// The application ID the window carries: X11's _GTK_APPLICATION_ID, a Wayland toplevel's
  /// `app_id`.
  std::optional<std::string> applicationId;
  auto operator<=>(const WindowHints&) const = default;
};

/// What a window and the process owning it tell about their application.
struct WindowApplicationFacts {
  /// The application ID the window carries (WindowHints::applicationId).
  std::optional<std::string> applicationId;
  /// The id that Flatpak or Snap gave the process.
  std::optional<std::string> sandboxId;
  /// The instance and class parts of the window's WM_CLASS.
  std::optional<std::string> wmInstance;
  std::optional<std::string> wmClass;
  /// The path of the process's executable (/proc/<pid>/exe).
  std::optional<std::string> executable;
  /// What the window this one is transient for says (WM_TRANSIENT_FOR, a window of the same
  /// process): a dialog that names no entry itself is named as that window is.
  std::optional<WindowHints> transientFor;
  /// The desktop file the process was launched from (GIO_LAUNCHED_DESKTOP_FILE in its own
  /// environment, for its own pid).
  std::optional<std::string> launchedDesktopFile;
  /// The first words of the process's command line (/proc/<pid>/cmdline).
  std::vector<std::string> arguments;
};

/// What an interpreter's command line runs: a script or jar file (`path`), or for Java a main
/// class (`javaClass`).
struct InterpretedProgram {
  std::string path;
  bool javaClass = false;
  bool operator==(const InterpretedProgram&) const = default;
};

/// Whether a program of this file name is an interpreter that runs a script or jar named
/// among its arguments (python3.11, perl, wish8.6, sh, java...).
bool isInterpreter(std::string_view fileName);

/// What the interpreter `interpreter` (a file name) runs by the words `arguments` that follow
/// it: the first word that is no option nor an option's value (the script); for Java the word
/// after `-jar`, else the main class. Nothing when the program comes from the command line
/// itself (`-c`, `-e`, `-m`) or is not named.
std::optional<InterpretedProgram> interpretedProgram(std::string_view interpreter,
                                                     const std::vector<std::string>& arguments);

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
  /// The most Java classes whose answers are kept (their names come from other processes).
  static constexpr std::size_t maxJavaClassAnswers = 256;

  explicit ExecPrograms(std::shared_ptr<const DesktopEntryCatalog> catalog);

  /// The applications whose program is the executable `executable` (a path): by its file
  /// name, or found through $PATH as the same file; none for launchers. In listing order.
  std::vector<const DesktopApplication*> runningAs(const std::string& executable) const;

  /// The applications whose program is the script or jar `script` (a path an interpreter
  /// runs): an entry whose `Exec` runs it through an interpreter, or whose program is the
  /// script itself (started through its `#!` line). A program named by its file name alone
  /// (found through $PATH) matches by file name or as the same file; one named by a path,
  /// only as that path or the same file. In listing order.
  std::vector<const DesktopApplication*> runningScript(const std::string& script) const;

  /// The applications whose program is a `#!` script that names the Java class `mainClass`
  /// (reading at most the first 64 KiB of each script). In listing order. The scripts are read
  /// once per class for the catalog's life (for up to maxJavaClassAnswers classes), not at every
  /// naming of the class's windows; an answer made while some program was late is not kept.
  std::vector<const DesktopApplication*> runningJavaClass(const std::string& mainClass) const;

  const DesktopEntryCatalog& catalog() const { return *catalog_; }

 private:
  struct Program {
    const DesktopApplication* application = nullptr;
    std::string program;
    std::string fileName;
    bool launcher = false;
    /// For an interpreter's entry, the script or jar its `Exec` runs.
    std::optional<InterpretedProgram> script;
    /// The file found through $PATH (device, inode), once resolved; and its path.
    std::optional<std::pair<dev_t, ino_t>> file;
    std::optional<std::string> resolvedPath;
    /// Looked for, and not late.
    bool resolved = false;
  };
  /// Reads every entry's `Exec` into programs_; mutex_ held. Done at the first question, not
  /// when made: a window named by its class, as most are, never needs it.
  void build() const;
  /// Builds programs_ unless built, and looks for the programs not resolved yet; mutex_ held.
  void resolve() const;

  std::shared_ptr<const DesktopEntryCatalog> catalog_;
  mutable std::mutex mutex_;
  mutable std::vector<Program> programs_;
  mutable bool built_ = false;
  /// runningJavaClass's answers by class; mutex_ held.
  mutable std::map<std::string, std::vector<const DesktopApplication*>> javaClassAnswers_;
};

/// The application of `catalog` (NoDisplay ones included) that `facts` belong to, by the first
/// rule that finds one, each trying the applications in listing order:
///  1. the application ID the window carries is a desktop file ID;
///  2. the sandbox id is a desktop file ID;
///  3. the WM_CLASS class or instance equals an entry's `StartupWMClass`, ignoring ASCII case;
///  4. the WM_CLASS class or instance equals a desktop file ID, ignoring ASCII case;
///  5. a window transient for another is named as that one is, by all the rules;
///  6. the desktop file the process was launched from is an application's;
///  7. the program of an entry's `Exec` has the executable's file name, or found through $PATH
///     it is the executable's file; for an interpreter (isInterpreter), the script or jar its
///     command line runs is the entry's program (ExecPrograms::runningScript), and for Java's
///     main class, when the window's class is that class with `-` for `.` as Java names its
///     windows, a `#!` program that names the class (ExecPrograms::runningJavaClass). Never
///     for shells run with `-c` and other launchers (env, flatpak, sudo...), which run the
///     programs of many entries. Of several such entries the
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
