// Window-to-entry matching: application ids first, then WM_CLASS, then the executable.
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <tuple>

#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/platform/linux/program_search.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// Finds the catalog application that a window belongs to. matchWindowApplication returns at the
// first identifier or class that hits, and only otherwise turns to the executable, where
// ExecPrograms supplies candidates and a rank picks one. ExecPrograms parses the Exec values when
// it is built, but leaves the $PATH searches to the first runningAs call that is not about a
// launcher. Results are plain pointers into the catalog and must not be used after it is gone.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bytes outside A to Z pass unchanged, so the result does not depend on the locale and
    // non-ASCII letters must match byte for byte.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result is a view into `path`, which must outlive it. A path ending in a slash gives an empty
// name.
std::string_view fileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The file name without a version suffix: python3.11 is python, wish8.6 is wish.
std::string_view withoutVersion(std::string_view name) {
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) {
    name.remove_suffix(1);
  }
  return name;
}

/// How an interpreter's command line names what it runs: options that take the next word as
/// their value, and options after which the program comes from the command line itself.
struct InterpreterSyntax {
  std::string_view name;
  std::initializer_list<std::string_view> withValue;
  std::initializer_list<std::string_view> fromCommandLine;
};

const InterpreterSyntax* interpreterSyntax(std::string_view fileName) {
  static const InterpreterSyntax syntaxes[] = {
      {"python", {"-W", "-X"}, {"-c", "-m"}},
      {"perl", {}, {"-e", "-E"}},
      {"ruby", {"-I", "-r", "-C"}, {"-e"}},
      {"node", {"-r", "--require"}, {"-e", "-p", "--eval", "--print"}},
      {"nodejs", {"-r", "--require"}, {"-e", "-p", "--eval", "--print"}},
      {"lua", {"-l"}, {"-e"}},
      {"tclsh", {"-encoding"}, {}},
      {"wish", {"-name", "-display", "-geometry", "-colormap", "-visual", "-use", "-encoding"}, {}},
      {"sh", {"-o", "+o"}, {"-c"}},
      {"bash", {"-o", "+o", "-O", "+O", "--rcfile", "--init-file"}, {"-c"}},
      {"dash", {"-o", "+o"}, {"-c"}},
      {"zsh", {"-o", "+o"}, {"-c"}},
      {"gjs", {"-I", "--include-path"}, {"-c", "--command", "-m", "--module"}},
      {"java",
       {"-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path",
        "--add-modules", "--add-opens", "--add-exports", "--add-reads", "--patch-module"},
       {"-m", "--module", "--source"}},
      {"mono", {}, {}},
  };
  const auto name = withoutVersion(fileName);
  for (const auto& syntax : syntaxes) {
    if (syntax.name == name) return &syntax;
  }
  return nullptr;
}

/// Whether a program of this file name runs other programs (interpreters, shells, launchers):
/// its process says nothing by itself about which entry started it.
bool isLauncher(std::string_view name) {
  if (interpreterSyntax(name) != nullptr) return true;
  name = withoutVersion(name);
  static constexpr std::string_view launchers[] = {"env",      "wine",      "flatpak",  "snap",
                                                   "sudo",     "pkexec",    "xdg-open", "gio",
                                                   "exo-open", "kioclient", "busybox"};
  for (const auto launcher : launchers) {
    if (name == launcher) return true;
  }
  return false;
}

std::optional<std::pair<dev_t, ino_t>> fileOf(const std::string& path) {
  // Another process's executable may lie on a file system that does not answer.
  const auto info = ForeignPaths::shared().status(path);
  if (!info) return std::nullopt;
  return std::pair{info->st_dev, info->st_ino};
}

/// The words of an `Exec` value, with quoting resolved as execProgram resolves the first.
std::vector<std::string> execWords(std::string_view exec) {
  // Quotes may open in the middle of a word and do not end it: `--name="a b"` is the single word
  // `--name=a b`. An empty pair of quotes still makes a word, an empty one.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i == exec.size()) return words;
    std::string word;
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
      if (exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
          if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
          word += exec[i];
        }
        // Steps over the closing quote. An unclosed quote has run to the end of the text, where
        // there is nothing to step over.
        if (i < exec.size()) ++i;
      } else {
        word += exec[i++];
      }
    }
    words.push_back(std::move(word));
  }
}

/// Whether `name` (a desktop file ID or StartupWMClass) is the window's class or instance;
/// a reverse-DNS ID (org.example.Editor) also by its last part.
bool namesClass(std::string_view name, const WindowApplicationFacts& facts) {
  auto is = [&](std::string_view candidate) {
    return (facts.wmClass && equalIgnoringASCIICase(*facts.wmClass, candidate)) ||
           (facts.wmInstance && equalIgnoringASCIICase(*facts.wmInstance, candidate));
  };
  if (is(name)) return true;
  const auto dot = name.rfind('.');
  // For org.example.Editor this compares Editor. The length check rejects a name ending in a dot,
  // whose empty last part would equal an empty class.
  return dot != std::string_view::npos && dot + 1 < name.size() && is(name.substr(dot + 1));
}

}  // namespace

std::optional<std::string> execProgram(std::string_view exec) {
  std::size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  if (i == exec.size()) return std::nullopt;
  std::string program;
  if (exec[i] == '"') {
    // Inside quotes a backslash escapes ", `, $ and itself.
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) program += exec[i];
  }
  // Catches empty quotes, which name no program although the value is not blank.
  if (program.empty()) return std::nullopt;
  return program;
}

std::size_t execArgumentCount(std::string_view exec) {
  const auto words = execWords(exec);
  std::size_t count = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Starting at 1 skips the program. `app --new "a b" %U` counts 2, since %U is a two-character
    // word starting with a percent sign; `--file=%f` is longer and counts.
    if (!(words[i].size() == 2 && words[i][0] == '%')) ++count;
  }
  return count;
}

bool isInterpreter(std::string_view fileName) { return interpreterSyntax(fileName) != nullptr; }

std::optional<InterpretedProgram> interpretedProgram(std::string_view interpreter,
                                                     const std::vector<std::string>& arguments) {
  const auto* syntax = interpreterSyntax(interpreter);
  if (syntax == nullptr) return std::nullopt;
  const bool java = syntax->name == "java";
  auto among = [](std::initializer_list<std::string_view> options, std::string_view word) {
    return std::find(options.begin(), options.end(), word) != options.end();
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") {
      if (i + 1 < arguments.size() && !arguments[i + 1].empty()) {
        return InterpretedProgram{arguments[i + 1], java};
      }
      return std::nullopt;
    }
    if (java && word == "-jar") {
      if (i + 1 < arguments.size() && !arguments[i + 1].empty()) {
        return InterpretedProgram{arguments[i + 1], false};
      }
      return std::nullopt;
    }
    if (word.empty()) return std::nullopt;
    if (word.front() != '-' && word.front() != '+') return InterpretedProgram{word, java};
    // A shell's `+o name`; `-` alone is standard input.
    if (word == "-" || among(syntax->fromCommandLine, word)) return std::nullopt;
    if (among(syntax->withValue, word)) ++i;
  }
  return std::nullopt;
}

ExecPrograms::ExecPrograms(std::shared_ptr<const DesktopEntryCatalog> catalog)
    : catalog_(std::move(catalog)) {}

void ExecPrograms::build() const {
  built_ = true;
  for (const auto& application : catalog_->known()) {
    if (!application->entry.exec) continue;
    auto program = execProgram(*application->entry.exec);
    if (!program) continue;
    Program entry;
    entry.application = application.get();
    entry.fileName = std::string(fileName(*program));
    entry.launcher = isLauncher(entry.fileName);
    if (entry.launcher) {
      auto words = execWords(*application->entry.exec);
      words.erase(words.begin());
      entry.script = interpretedProgram(entry.fileName, words);
    }
    entry.program = std::move(*program);
    programs_.push_back(std::move(entry));
  }
}

void ExecPrograms::resolve() const {
  if (!built_) build();
  std::vector<Program*> pending;
  std::vector<std::string> names;
  for (auto& program : programs_) {
    if (program.launcher || program.resolved) continue;
    pending.push_back(&program);
    names.push_back(program.program);
  }
  if (pending.empty()) return;
  const char* path = std::getenv("PATH");
  const auto found = findProgramsInSearchPath(
      names, path != nullptr ? std::string_view(path) : defaultProgramSearchPath,
      ForeignPaths::shared());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    pending[i]->resolved = !found[i].late;
    if (found[i].path) {
      pending[i]->file = std::pair{found[i].device, found[i].inode};
      pending[i]->resolvedPath = found[i].path;
    }
  }
}

std::vector<const DesktopApplication*> ExecPrograms::runningAs(
    const std::string& executable) const {
  std::vector<const DesktopApplication*> found;
  const auto executableName = fileName(executable);
  if (isLauncher(executableName)) return found;
  // Links and other names of the same file count too, such as x-www-browser for a browser.
  const auto file = fileOf(executable);
  std::lock_guard lock(mutex_);
  resolve();
  for (const auto& program : programs_) {
    if (program.launcher) continue;
    if (program.fileName == executableName || (file && program.file == file)) {
      found.push_back(program.application);
    }
  }
  return found;
}

std::vector<const DesktopApplication*> ExecPrograms::runningScript(
    const std::string& script) const {
  std::vector<const DesktopApplication*> found;
  if (script.empty()) return found;
  std::lock_guard lock(mutex_);
  resolve();
  const bool byPath = script.find('/') != std::string::npos;
  const auto file = byPath ? fileOf(script) : std::nullopt;
  const auto scriptName = fileName(script);
  // A program named by its file name alone is found through $PATH; one named by a path is
  // that file: another folder's main.py is another program.
  auto runs = [&](const std::string& program, const std::optional<std::pair<dev_t, ino_t>>& at) {
    if (program.find('/') == std::string::npos) {
      return fileName(program) == scriptName || (file && at == file);
    }
    return program == script || (file && fileOf(program) == file);
  };
  for (const auto& program : programs_) {
    const bool matches = program.launcher ? program.script && !program.script->javaClass &&
                                                runs(program.script->path, std::nullopt)
                                          : runs(program.program, program.file);
    if (matches) found.push_back(program.application);
  }
  return found;
}

std::vector<const DesktopApplication*> ExecPrograms::runningJavaClass(
    const std::string& mainClass) const {
  std::vector<const DesktopApplication*> found;
  if (mainClass.empty()) return found;
  std::vector<std::pair<const DesktopApplication*, std::string>> wrappers;
  // An answer is kept only when every program was found or missed: one made while a program
  // was late (not looked at yet) could miss its wrapper, which a later question finds.
  bool everyProgramResolved = true;
  {
    std::lock_guard lock(mutex_);
    resolve();
    if (const auto answer = javaClassAnswers_.find(mainClass); answer != javaClassAnswers_.end()) {
      return answer->second;
    }
    for (const auto& program : programs_) {
      everyProgramResolved = everyProgramResolved && (program.launcher || program.resolved);
      if (program.launcher) {
        if (program.script && program.script->javaClass && program.script->path == mainClass) {
          found.push_back(program.application);
        }
      } else if (program.resolvedPath) {
        wrappers.emplace_back(program.application, *program.resolvedPath);
      }
    }
  }
  // A wrapper script that starts the class, as Java programs are packaged. Read without the
  // lock: a script on a file system that never answers holds only this naming.
  for (const auto& [application, path] : wrappers) {
    const auto text = readSmallFile(path, 64 * 1024);
    if (text && text->starts_with("#!") && text->find(mainClass) != std::string::npos) {
      found.push_back(application);
    }
  }
  if (everyProgramResolved) {
    std::lock_guard lock(mutex_);
    if (javaClassAnswers_.size() < maxJavaClassAnswers) javaClassAnswers_.emplace(mainClass, found);
  }
  return found;
}

namespace {

/// The first of rules 1 to 4 (the window's own ids and class) that finds an application.
const DesktopApplication* byWindow(const DesktopEntryCatalog& catalog,
                                   const WindowApplicationFacts& facts) {
  if (facts.applicationId) {
    if (const auto* found = catalog.withIdentifier(*facts.applicationId)) return found;
  }
  if (facts.sandboxId) {
    if (const auto* found = catalog.withIdentifier(*facts.sandboxId)) return found;
  }
  auto classIs = [&](std::string_view name) {
    return (facts.wmClass && equalIgnoringASCIICase(*facts.wmClass, name)) ||
           (facts.wmInstance && equalIgnoringASCIICase(*facts.wmInstance, name));
  };
  if (facts.wmClass || facts.wmInstance) {
    for (const auto& application : catalog.known()) {
      const auto& wmClass = application->entry.startupWMClass;
      if (wmClass && classIs(*wmClass)) return application.get();
    }
    for (const auto& application : catalog.known()) {
      if (classIs(application->id)) return application.get();
    }
  }
  return nullptr;
}

/// Java names a window's class after the program's main class, `-` for each `.`.
bool isJavaClassOf(const std::string& mainClass, const WindowApplicationFacts& facts) {
  std::string javaName = mainClass;
  std::replace(javaName.begin(), javaName.end(), '.', '-');
  return facts.wmClass == javaName;
}

}  // namespace

const DesktopApplication* matchWindowApplication(const DesktopEntryCatalog& catalog,
                                                 const WindowApplicationFacts& facts,
                                                 const ExecPrograms* programs) {
  if (const auto* found = byWindow(catalog, facts)) return found;
  if (facts.transientFor) {
    WindowApplicationFacts owner = facts;
    owner.applicationId = facts.transientFor->applicationId;
    owner.wmInstance = facts.transientFor->instance;
    owner.wmClass = facts.transientFor->className;
    owner.transientFor.reset();
    return matchWindowApplication(catalog, owner, programs);
  }
  if (facts.launchedDesktopFile) {
    if (const auto* found = catalog.atPath(*facts.launchedDesktopFile)) return found;
  }
  if (!facts.executable) return nullptr;
  std::optional<ExecPrograms> ownPrograms;
  if (programs == nullptr) {
    // The catalog is borrowed for this call only.
    programs = &ownPrograms.emplace(std::shared_ptr<const DesktopEntryCatalog>(
        std::shared_ptr<const DesktopEntryCatalog>(), &catalog));
  }
  std::vector<const DesktopApplication*> candidates;
  const auto interpreter = fileName(*facts.executable);
  if (isInterpreter(interpreter)) {
    // The interpreter's own name is the command line's first word; what it runs follows.
    const std::vector<std::string> arguments(
        facts.arguments.empty() ? facts.arguments.end() : facts.arguments.begin() + 1,
        facts.arguments.end());
    if (const auto program = interpretedProgram(interpreter, arguments)) {
      if (!program->javaClass) {
        candidates = programs->runningScript(program->path);
      } else if (isJavaClassOf(program->path, facts)) {
        candidates = programs->runningJavaClass(program->path);
      }
    }
  } else {
    candidates = programs->runningAs(*facts.executable);
  }
  if (candidates.empty()) return nullptr;
  // Ranked by: names the window's class, listed, fewest arguments; ties keep listing order.
  auto rank = [&](const DesktopApplication* application) {
    const auto& entry = application->entry;
    const bool byClass = namesClass(application->id, facts) ||
                         (entry.startupWMClass && namesClass(*entry.startupWMClass, facts));
    return std::tuple{!byClass, entry.noDisplay, execArgumentCount(entry.exec.value_or(""))};
  };
  return *std::min_element(candidates.begin(), candidates.end(),
                           [&](const auto* a, const auto* b) { return rank(a) < rank(b); });
}

}  // namespace adapter
