// Window-to-entry matching: application ids first, then WM_CLASS, then the executable.
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

#include <sys/stat.h>

#include <cstdlib>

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

/// `program` as the shell would find it: itself when it holds a '/', else the first
/// executable file of that name in a folder of $PATH.
std::optional<std::string> resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const auto folder = folders.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate = std::string(folder) + "/" + program;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          (info.st_mode & 0111) != 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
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

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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

const DesktopApplication* matchWindowApplication(const DesktopEntryCatalog& catalog,
                                                 const WindowApplicationFacts& facts) {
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
  // File names first: they need no file system access.
  const auto executableName = fileName(*facts.executable);
  if (isLauncher(executableName)) return nullptr;
  for (const auto& application : catalog.known()) {
    if (!application->entry.exec) continue;
    const auto program = execProgram(*application->entry.exec);
    if (program && fileName(*program) == executableName) return application.get();
  }
  // Then links and other names of the same file, such as x-www-browser for a browser.
  for (const auto& application : catalog.known()) {
    if (!application->entry.exec) continue;
    const auto program = execProgram(*application->entry.exec);
    if (!program || isLauncher(fileName(*program))) continue;
    const auto resolved = resolveProgram(*program);
    if (resolved && sameFile(*resolved, *facts.executable)) return application.get();
  }
  return nullptr;
}

}  // namespace adapter
