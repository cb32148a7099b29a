// Window-to-entry matching: application ids first, then WM_CLASS, then the executable.
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/platform/linux/program_search.h"

namespace adapter {
namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view fileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// Whether a program of this file name runs other programs (interpreters, shells, launchers):
/// its process says nothing about which entry started it.
bool isLauncher(std::string_view name) {
  // python3.11 is python: versions do not count.
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) {
    name.remove_suffix(1);
  }
  static constexpr std::string_view launchers[] = {
      "env",  "sh",   "bash",   "dash",     "zsh", "python",   "perl",      "ruby",
      "java", "node", "mono",   "wine",     "gjs", "lua",      "tclsh",     "flatpak",
      "snap", "sudo", "pkexec", "xdg-open", "gio", "exo-open", "kioclient", "busybox"};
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
  if (program.empty()) return std::nullopt;
  return program;
}

std::size_t execArgumentCount(std::string_view exec) {
  const auto words = execWords(exec);
  std::size_t count = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!(words[i].size() == 2 && words[i][0] == '%')) ++count;
  }
  return count;
}

ExecPrograms::ExecPrograms(std::shared_ptr<const DesktopEntryCatalog> catalog)
    : catalog_(std::move(catalog)) {
  for (const auto& application : catalog_->known()) {
    if (!application->entry.exec) continue;
    auto program = execProgram(*application->entry.exec);
    if (!program) continue;
    Program entry;
    entry.application = application.get();
    entry.fileName = std::string(fileName(*program));
    entry.launcher = isLauncher(entry.fileName);
    entry.program = std::move(*program);
    programs_.push_back(std::move(entry));
  }
}

void ExecPrograms::resolve() const {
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
    if (found[i].path) pending[i]->file = std::pair{found[i].device, found[i].inode};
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

const DesktopApplication* matchWindowApplication(const DesktopEntryCatalog& catalog,
                                                 const WindowApplicationFacts& facts,
                                                 const ExecPrograms* programs) {
  if (facts.gtkApplicationId) {
    if (const auto* found = catalog.withIdentifier(*facts.gtkApplicationId)) return found;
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
  if (!facts.executable) return nullptr;
  std::optional<ExecPrograms> ownPrograms;
  if (programs == nullptr) {
    // The catalog is borrowed for this call only.
    programs = &ownPrograms.emplace(std::shared_ptr<const DesktopEntryCatalog>(
        std::shared_ptr<const DesktopEntryCatalog>(), &catalog));
  }
  const auto candidates = programs->runningAs(*facts.executable);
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
