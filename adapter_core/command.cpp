// The settings panes' raw values and URLs, and the wire names of the commands.
#include "adapter_core/command.h"

namespace adapter {

namespace SettingsPanes {

// Maps each pane to its fixed texts and each command alternative to its wire name. The reverse
// lookup goes through rawValue, so both directions share one spelling. The returned views refer to
// string literals and stay valid for the whole run.
std::string_view rawValue(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::loginItems:
      return "loginItems";
    case SettingsPane::notifications:
      return "notifications";
  }
  // Reached only by a value outside the listed enumerators; the empty view has no pane.
  return {};
}

std::optional<SettingsPane> fromRawValue(std::string_view raw) {
  for (const SettingsPane pane : allCases) {
    if (rawValue(pane) == raw) return pane;
  }
  return std::nullopt;
}

std::string_view url(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::loginItems:
      return "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    case SettingsPane::notifications:
      return "x-apple.systempreferences:com.apple.Notifications-Settings.extension";
  }
  return {};
}

}  // namespace SettingsPanes

// std::visit needs an overload for each alternative, so a new command without a name here does not
// compile.
std::string_view Command::name() const {
  struct Names {
    std::string_view operator()(const Ping&) const { return "ping"; }
    std::string_view operator()(const Frontmost&) const { return "frontmost"; }
    std::string_view operator()(const ListApps&) const { return "listApps"; }
    std::string_view operator()(const MachineId&) const { return "machineId"; }
    std::string_view operator()(const Hide&) const { return "hide"; }
    std::string_view operator()(const AppIcon&) const { return "appIcon"; }
    std::string_view operator()(const OpenSettings&) const { return "openSettings"; }
  };
  return std::visit(Names{}, payload);
}

}  // namespace adapter
