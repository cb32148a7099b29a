// Test helpers for desktop entries: desktop files on disk and environment variables set for a
// scope.
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "mac_adapter/test_files_testing.h"

namespace adapter::testing {

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedVariable::~ScopedVariable() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void writeDesktopFile(const std::string& path, std::string_view name, std::string_view moreKeys) {
  writeFile(path, "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\n" +
                      std::string(moreKeys));
}

void writeExecutable(const std::string& path, std::string_view body) {
  writeFile(path, "#!/bin/sh\n" + std::string(body) + "\n");
  if (chmod(path.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + path + " executable");
}

}  // namespace adapter::testing
