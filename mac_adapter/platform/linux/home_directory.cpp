// The user's home directory as Linux programs find it.
#include "mac_adapter/platform/linux/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace adapter {

// Finds the home directory by falling back from the environment to the password database and then
// to the root folder, so the result is never empty through an unset HOME.
std::string userHomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // ERANGE means the entry did not fit, so the buffer doubles, for example from 16384 to 32768
  // bytes, and the look-up repeats.
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error == 0 && found != nullptr && found->pw_dir != nullptr) return found->pw_dir;
  return "/";
}

}  // namespace adapter
