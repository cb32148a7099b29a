// Test helpers that lay out temporary directories and application bundles with XML or binary
// Info.plists.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace adapter::BundleLayout {

/// A fresh directory under the system's temporary directory; removed with everything in
/// it when the object goes away.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum class PlistFormat { xml, binary };

/// A whole XML plist document whose root dictionary holds `dictBody` (keys and values in
/// XML plist syntax).
std::string infoPlistXML(std::string_view dictBody);

/// The binary form of the XML plist `xml`. Throws when `xml` is not a plist.
std::string binaryPlistFromXML(std::string_view xml);

/// Creates `path` and its missing parents as directories.
void makeDirectories(const std::string& path);

/// Writes `bytes` to the file `path`, creating its missing parent directories.
void writeFile(const std::string& path, std::string_view bytes);

/// Lays out `<parent>/<name>` with `Contents/Info.plist` holding a root dictionary of
/// `dictBody`, in `format`. Returns the bundle's path.
std::string makeBundle(const std::string& parent, const std::string& name,
                       std::string_view dictBody, PlistFormat format = PlistFormat::xml);

/// Copies a small long-running program (sleep) to `path` as an executable, creating the
/// missing parent directories. Started with one argument, it sleeps that many seconds.
void installSleeper(const std::string& path);

/// A child process started with `posix_spawn`, which returns once the program runs, so
/// /proc/<pid>/exe already names it. Killed and reaped on destruction when still there.
class ChildProcess {
 public:
  /// Runs `executable` with the single argument "600", as the user `asUser` when given
  /// (which needs root). Throws when it cannot start.
  explicit ChildProcess(const std::string& executable, std::optional<uid_t> asUser = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Kills the process and waits until it is a zombie, without reaping it.
  void killAndAwaitZombie();
  /// Kills the process (unless already done) and reaps it.
  void killAndReap();

 private:
  pid_t pid_ = -1;
  bool killed_ = false;
  bool reaped_ = false;
};

}  // namespace adapter::BundleLayout
