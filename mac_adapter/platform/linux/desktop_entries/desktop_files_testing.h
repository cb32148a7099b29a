// Test helpers for desktop entries: desktop files on disk and environment variables set for a
// scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adapter::testing {

/// Sets (or, given nothing, unsets) an environment variable for the object's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

/// Writes the desktop file `path` (creating its folders): a `[Desktop Entry]` group with
/// `Type=Application` and `Name=name`, then `moreKeys` (lines ending in a line feed).
void writeDesktopFile(const std::string& path, std::string_view name,
                      std::string_view moreKeys = "");

/// The keys after `Name` of the desktop file of application `index` in benchmarks, as
/// distributions ship them: a few translations, categories, content types; one in ten has a
/// `TryExec` program (found in $PATH). `Exec` starts the application through `env`, so that its
/// program is there on every machine and the entry counts.
std::string benchmarkEntryKeys(int index);

/// Writes an executable shell script at `path` whose body is `body`.
void writeExecutable(const std::string& path, std::string_view body);

}  // namespace adapter::testing
