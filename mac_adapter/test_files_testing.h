// Test files: temporary directories that clean up after themselves, and files written whole.
#pragma once

#include <string>
#include <string_view>

namespace adapter::testing {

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

/// Creates `path` and its missing parents as directories.
void makeDirectories(const std::string& path);

/// Writes `bytes` to the file `path`, creating its missing parent directories. Throws when
/// it cannot.
void writeFile(const std::string& path, std::string_view bytes);

/// The whole content of the file at `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace adapter::testing
