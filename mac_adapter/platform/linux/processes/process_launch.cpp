// Process launch facts: /proc/<pid>/cmdline and /proc/<pid>/environ, read in bounded prefixes.
#include "mac_adapter/platform/linux/processes/process_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "adapter_core/unicode_text.h"

namespace adapter {
namespace {

/// At most `limit` bytes from the start of /proc/<pid>/<name>: the kernel makes these files
/// as they are read, so a long environment costs only what is read of it.
std::optional<std::string> readPrefix(std::int32_t pid, const char* name, std::size_t limit) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t count = read(fd, text.data() + filled, limit - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  close(fd);
  text.resize(filled);
  return text;
}

}  // namespace

std::vector<std::string> commandLineWords(std::string_view text, std::size_t maxWords) {
  std::vector<std::string> words;
  while (words.size() < maxWords) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) break;
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return words;
}

std::optional<std::string> launchedDesktopFileIn(std::string_view environment, std::int32_t pid) {
  constexpr std::string_view fileKey = "GIO_LAUNCHED_DESKTOP_FILE=";
  constexpr std::string_view pidKey = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
  std::optional<std::string_view> file, launchedPid;
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    // A variable cut off by the end of what was read is not taken.
    if (end == std::string_view::npos) break;
    const auto variable = environment.substr(0, end);
    environment.remove_prefix(end + 1);
    // The first of several of one name is the one the process reads (getenv).
    if (!file && variable.starts_with(fileKey)) file = variable.substr(fileKey.size());
    if (!launchedPid && variable.starts_with(pidKey)) launchedPid = variable.substr(pidKey.size());
  }
  if (!file || !launchedPid || file->empty() || !file->starts_with('/') ||
      !UnicodeText::isValidUTF8(*file)) {
    return std::nullopt;
  }
  std::int64_t named = 0;
  const auto [rest, error] =
      std::from_chars(launchedPid->data(), launchedPid->data() + launchedPid->size(), named);
  if (error != std::errc() || rest != launchedPid->data() + launchedPid->size() || named != pid) {
    return std::nullopt;
  }
  return std::string(*file);
}

std::vector<std::string> processCommandLine(std::int32_t pid) {
  const auto text = readPrefix(pid, "cmdline", 32 * 1024);
  if (!text) return {};
  return commandLineWords(*text, 64);
}

std::optional<std::string> processLaunchedDesktopFile(std::int32_t pid) {
  const auto text = readPrefix(pid, "environ", 128 * 1024);
  if (!text) return std::nullopt;
  return launchedDesktopFileIn(*text, pid);
}

}  // namespace adapter
