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

/// What an application of a catalog opens once the associations of the `mimeapps.list` files
/// are applied to its own `MimeType`.
struct DesktopApplicationOpens {
  bool https = false;
  bool html = false;
  bool operator==(const DesktopApplicationOpens&) const = default;
};

/// The applications of the desktop entries that count, as GLib's `g_app_info_get_all` gives
/// them: `Type=Application`, not `Hidden`, with a `TryExec` program and an `Exec` program that
/// are there. Immutable; safe to share between threads.
class DesktopEntryCatalog {
 public:
  /// `known`: one entry per ID, in listing order, each one that counts; `opens`: what each opens,
  /// in the same order (when not given, what each entry's `MimeType` lists).
  explicit DesktopEntryCatalog(std::vector<DesktopApplicationRef> known,
                               std::vector<DesktopApplicationOpens> opens = {});

  /// Every application that counts, `NoDisplay` ones included: they are not listed but still
  /// name the windows of their programs.
  const std::vector<DesktopApplicationRef>& known() const { return known_; }
  /// Whether `application` is listed, as GLib's `g_app_info_should_show` decides: not
  /// `NoDisplay`, and shown on the current desktops by `OnlyShowIn`/`NotShowIn`.
  static bool listed(const DesktopApplication& application);
  /// The listed applications as inventory candidates, in listing order.
  std::vector<AppCandidate> candidates() const;
  /// The application with that desktop file ID, or null.
  const DesktopApplication* withIdentifier(std::string_view id) const;
  /// The application whose desktop file is `path`, or null.
  const DesktopApplication* atPath(std::string_view path) const;
  /// The desktop files of the applications that open `mimeType`, in listing order. Only the two
  /// types that make a browser are kept, `x-scheme-handler/https` and `text/html` (compared
  /// ignoring ASCII case, as content types are); for any other type, none.
  std::vector<std::string> handlersOf(std::string_view mimeType) const;

  /// Whether `entry` counts, `tryExecFound` and `execFound` telling whether its `TryExec` and
  /// `Exec` programs are there (either is ignored where the entry names none).
  static bool counts(const DesktopEntry& entry, bool tryExecFound, bool execFound = true);

 private:
  std::vector<DesktopApplicationRef> known_;
  std::vector<DesktopApplicationOpens> opens_;
  std::unordered_map<std::string_view, const DesktopApplication*> byId_;
  std::unordered_map<std::string_view, const DesktopApplication*> byPath_;
};

}  // namespace adapter
