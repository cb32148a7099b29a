// Finding a program by name as the desktop does: in the absolute folders of $PATH only.
#include "mac_adapter/platform/linux/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "mac_adapter/platform/linux/foreign_paths.h"

namespace adapter {
namespace {

bool isExecutableFile(const std::string& path, struct stat& info) {
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

/// The paths `program` may be, in the order they are tried.
std::vector<std::string> candidatesOf(const std::string& program, std::string_view folders) {
  std::vector<std::string> candidates;
  if (program.empty()) return candidates;
  if (program.front() == '/') {
    candidates.push_back(program);
    return candidates;
  }
  if (program.find('/') != std::string::npos) return candidates;
  while (true) {
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      candidate += '/';
      candidate += program;
      candidates.push_back(std::move(candidate));
    }
    if (colon == std::string_view::npos) return candidates;
    folders.remove_prefix(colon + 1);
  }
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
  struct stat info {};
  for (auto& candidate : candidatesOf(program, folders)) {
    if (isExecutableFile(candidate, info)) return std::move(candidate);
  }
  return std::nullopt;
}

std::vector<ProgramFound> findProgramsInSearchPath(const std::vector<std::string>& programs,
                                                   std::string_view searchPath,
                                                   ForeignPaths& paths) {
  // Every place of every program in one run of look-ups; each written by its own look-up and
  // read here only where it answered.
  struct Place {
    std::size_t program = 0;
    bool executable = false;
    struct stat info {};
  };
  auto places = std::make_shared<std::vector<Place>>();
  std::vector<std::string> candidates;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    for (auto& candidate : candidatesOf(programs[i], searchPath)) {
      places->push_back({i});
      candidates.push_back(std::move(candidate));
    }
  }
  const auto names = std::make_shared<const std::vector<std::string>>(candidates);
  const auto answered = paths.lookAtEach(candidates, [places, names](std::size_t i) {
    Place& place = (*places)[i];
    place.executable = isExecutableFile((*names)[i], place.info);
  });
  // A place that did not answer does not hide a later one that did: the program is there
  // (a folder of $PATH on a dead mount would otherwise hide every program).
  std::vector<ProgramFound> found(programs.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Place& place = (*places)[i];
    ProgramFound& program = found[place.program];
    if (program.path) continue;
    if (!answered[i]) {
      program.late = true;
    } else if (place.executable) {
      program.path = candidates[i];
      program.device = place.info.st_dev;
      program.inode = place.info.st_ino;
      program.late = false;
    }
  }
  return found;
}

}  // namespace adapter
