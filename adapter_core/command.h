// The decoded form of a command line: the seven commands, the settings panes, a request and a rejection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "adapter_core/adapter_protocol.h"

namespace adapter {

/// The two System Settings panes the adapter can open.
enum class SettingsPane { loginItems, notifications };

namespace SettingsPanes {
inline constexpr std::array<SettingsPane, 2> allCases = {SettingsPane::loginItems,
                                                          SettingsPane::notifications};
/// "loginItems" or "notifications".
std::string_view rawValue(SettingsPane pane);
/// The pane whose raw value equals `raw` exactly, or nothing.
std::optional<SettingsPane> fromRawValue(std::string_view raw);
/// The System Settings URL that opens the pane.
std::string_view url(SettingsPane pane);
}  // namespace SettingsPanes

/// One command, a tagged variant of seven cases.
struct Command {
  struct Ping {
    bool operator==(const Ping&) const = default;
  };
  struct Frontmost {
    bool operator==(const Frontmost&) const = default;
  };
  struct ListApps {
    bool operator==(const ListApps&) const = default;
  };
  struct MachineId {
    bool operator==(const MachineId&) const = default;
  };
  struct Hide {
    std::string bundleId;
    bool operator==(const Hide&) const = default;
  };
  struct AppIcon {
    std::string bundleId;
    std::int64_t size = 64;
    bool operator==(const AppIcon&) const = default;
  };
  struct OpenSettings {
    SettingsPane pane = SettingsPane::loginItems;
    bool operator==(const OpenSettings&) const = default;
  };

  /// The largest accepted icon size, in pixels per side.
  static constexpr std::int64_t maxIconSize = 1024;
  /// The icon size used when a command gives none.
  static constexpr std::int64_t defaultIconSize = 64;

  std::variant<Ping, Frontmost, ListApps, MachineId, Hide, AppIcon, OpenSettings> payload;

  /// The wire name that selects this case, e.g. "appIcon".
  std::string_view name() const;
  bool operator==(const Command&) const = default;
};

/// A decoded command line: the id exactly as received and its command.
struct CommandRequest {
  std::string id;
  Command command;
  bool operator==(const CommandRequest&) const = default;
};

/// A line that failed to decode: its id when it was read (else the empty text) and why.
struct CommandRejection {
  std::string id;
  AdapterFailure failure;
  bool operator==(const CommandRejection&) const = default;
};

}  // namespace adapter
