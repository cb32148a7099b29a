// Test helpers for desktop entries: desktop files on disk and environment variables set for a
// scope.
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "mac_adapter/test_files_testing.h"

namespace adapter::testing {

// Prepares what desktop entry tests read: environment variables, desktop files and scripts. A
// ScopedVariable saves the old value when built and puts it back when destroyed, so nested ones on
// the same name unwind in reverse order. The writers build the whole text and hand it to
// writeFile.
ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // Copied before the change below, as setenv may invalidate the pointer. A variable set to "" is
  // saved as such, distinct from an unset one.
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

std::string benchmarkEntryKeys(int index) {
  std::string keys = "GenericName=Tool " + std::to_string(index) + "\nComment=Does things\n";
  for (const char* lang : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN"}) {
    keys += "Name[" + std::string(lang) + "]=App " + std::to_string(index) + " " + lang + "\n";
    keys += "Comment[" + std::string(lang) + "]=Does things in " + lang + "\n";
  }
  keys += "Exec=env app-" + std::to_string(index) + " %U\nIcon=app-" + std::to_string(index) +
          "\nTerminal=false\nCategories=Utility;Office;\n";
  // Index 50 gets the web types and TryExec, 10 its own type and TryExec, 7 only its own type.
  keys += index % 50 == 0
              ? "MimeType=text/html;x-scheme-handler/https;x-scheme-handler/http;\n"
              : "MimeType=text/plain;application/x-app-" + std::to_string(index) + ";\n";
  if (index % 10 == 0) keys += "TryExec=sh\n";
  return keys;
}

void writeExecutable(const std::string& path, std::string_view body) {
  writeFile(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // chmod ignores the umask, so the mode is exactly 0755.
  if (chmod(path.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + path + " executable");
}

}  // namespace adapter::testing
