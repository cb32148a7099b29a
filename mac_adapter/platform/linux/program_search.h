// Finding a program by name as the desktop does: in the absolute folders of $PATH only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The path of the executable regular file that `program` names: `program` itself when it is
/// absolute, else `<folder>/<program>` for the first folder of $PATH (/usr/local/bin:/usr/bin:/bin
/// when unset) that holds one. Relative folders of $PATH, the empty one included, are never
/// searched, so what runs never depends on the working directory. Nothing when there is no
/// such file, or when `program` is empty or a relative path with a '/'.
std::optional<std::string> findProgramInSearchPath(const std::string& program);

/// findProgramInSearchPath with `searchPath` (a colon-separated list) in place of $PATH, for
/// callers that read the environment once on another thread.
std::optional<std::string> findProgramInSearchPath(const std::string& program,
                                                   std::string_view searchPath);

class ForeignPaths;

/// What findProgramsInSearchPath found of one program.
struct ProgramFound {
  /// The executable's path, as findProgramInSearchPath gives it.
  std::optional<std::string> path;
  /// The file found: device and inode.
  dev_t device = 0;
  ino_t inode = 0;
  /// Not found, and a file the program may be did not answer in time: it counts as missing
  /// for now, and is to be looked for again.
  bool late = false;
};

/// findProgramInSearchPath of each of `programs` against `searchPath`, every file looked at
/// through `paths`, under its deadline: a program is the first of its places that answered
/// with an executable file, so a place that did not answer (it may hold another copy) does
/// not hide a later one.
std::vector<ProgramFound> findProgramsInSearchPath(const std::vector<std::string>& programs,
                                                   std::string_view searchPath,
                                                   ForeignPaths& paths);

/// The search path used where $PATH is not set.
inline constexpr std::string_view defaultProgramSearchPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace adapter
