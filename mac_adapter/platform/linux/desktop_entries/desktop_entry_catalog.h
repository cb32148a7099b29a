// DesktopEntryCatalog: the installed applications that desktop entries declare, as of one moment.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adapter_core/app_inventory.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

namespace adapter {

/// One desktop entry under its desktop file ID.
struct DesktopApplication {
  /// The desktop file ID: the file's path below `applications/`, `/` made `-`, without
  /// `.desktop`.
  std::string id;
  /// The desktop file's path.
  std::string path;
  DesktopEntry entry;
};
using DesktopApplicationRef = std::shared_ptr<const DesktopApplication>;

/// The applications of the desktop entries that count: `Type=Application`, not `Hidden`, with
/// a `TryExec` program that is there. Immutable; safe to share between threads.
class DesktopEntryCatalog {
 public:
  /// `known`: one entry per ID, in listing order, each one that counts.
  explicit DesktopEntryCatalog(std::vector<DesktopApplicationRef> known);

  /// Every application that counts, `NoDisplay` ones included: they are not listed but still
  /// name the windows of their programs.
  const std::vector<DesktopApplicationRef>& known() const { return known_; }
  /// The listed applications (not `NoDisplay`) as inventory candidates, in listing order.
  std::vector<AppCandidate> candidates() const;
  /// The application with that desktop file ID, or null.
  const DesktopApplication* withIdentifier(std::string_view id) const;
  /// The application whose desktop file is `path`, or null.
  const DesktopApplication* atPath(std::string_view path) const;
  /// The desktop files of the applications whose `MimeType` lists `mimeType` (compared
  /// ignoring ASCII case, as content types are), in listing order.
  std::vector<std::string> handlersOf(std::string_view mimeType) const;

  /// Whether `entry` counts, `tryExecFound` telling whether its `TryExec` program is there.
  static bool counts(const DesktopEntry& entry, bool tryExecFound);

 private:
  std::vector<DesktopApplicationRef> known_;
  std::unordered_map<std::string_view, const DesktopApplication*> byId_;
  std::unordered_map<std::string_view, const DesktopApplication*> byPath_;
};

}  // namespace adapter
