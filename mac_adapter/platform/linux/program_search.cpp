// Finding a program by name as the desktop does: in the absolute folders of $PATH only.
#include "mac_adapter/platform/linux/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace adapter {
namespace {

// Resolves a program name to the path of an executable regular file. The one-argument overload
// picks the folder list and hands it to the other, which tests an absolute program directly or
// tries the folders in order until isExecutableFile accepts a candidate.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgramInSearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // A PATH that is set but empty does not get the default: it is one empty folder, which is
  // skipped.
  return findProgramInSearchPath(program, path != nullptr ? path : defaultProgramSearchPath);
}

std::optional<std::string> findProgramInSearchPath(const std::string& program,
                                                   std::string_view folders) {
  if (program.empty()) return std::nullopt;
  if (program.front() == '/') {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  if (program.find('/') != std::string::npos) return std::nullopt;
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      candidate += '/';
      candidate += program;
      if (isExecutableFile(candidate)) return candidate;
    }
    // Tested after the folder, so the last one is searched too; without this exit, npos + 1 would
    // wrap to 0 and the loop would never end.
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace adapter
