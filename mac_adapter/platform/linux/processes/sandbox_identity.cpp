// Sandbox identity: Flatpak's .flatpak-info and the cgroup names of Flatpak and Snap scopes.
#include "mac_adapter/platform/linux/processes/sandbox_identity.h"

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// Works out which sandboxed application a process belongs to from two texts under /proc/<pid>.
// sandboxApplicationId tries the info file first and falls back to the cgroup when that file
// cannot be read or yields no id. Both parsers take one line at a time off the front of a
// string_view, and their candidates pass through validId, so a returned id is non-empty, valid
// UTF-8.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> validId(std::string_view id) {
  if (id.empty() || !UnicodeText::isValidUTF8(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace

std::optional<std::string> flatpakIdFromInfo(std::string_view info) {
  bool inApplication = false;
  while (!info.empty()) {
    const auto end = info.find('\n');
    const auto line = trimmed(info.substr(0, end));
    // Advances before the line is examined, so each continue below still makes progress; a last
    // line without a newline leaves the view empty and ends the loop.
    info = end == std::string_view::npos ? std::string_view{} : info.substr(end + 1);
    if (line.starts_with('[')) {
      inApplication = line == "[Application]";
      continue;
    }
    if (!inApplication) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "name") continue;
    // The first name key in the group decides: an empty or invalid value gives nothing, and later
    // lines are not tried.
    return validId(trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> sandboxIdFromCgroup(std::string_view cgroup) {
  while (!cgroup.empty()) {
    const auto end = cgroup.find('\n');
    std::string_view path = cgroup.substr(0, end);
    cgroup = end == std::string_view::npos ? std::string_view{} : cgroup.substr(end + 1);
    // Each line is hierarchy-ID:controllers:path; the innermost scope names the application.
    const auto colon = path.find(':', path.find(':') + 1);
    // With no colon at all, npos + 1 wraps to 0 and the second search fails as well, so "garbage"
    // is skipped like a line with one colon.
    if (colon == std::string_view::npos) continue;
    path = path.substr(colon + 1);
    const auto slash = path.rfind('/');
    std::string_view unit = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (unit.starts_with("app-flatpak-") && unit.ends_with(".scope")) {
      // app-flatpak-<id>-<instance number>.scope; an id holds no '-' at its end.
      unit.remove_prefix(std::string_view("app-flatpak-").size());
      unit.remove_suffix(std::string_view(".scope").size());
      // Splitting at the last dash keeps dashes inside the id: "org.a-b.App-12" gives
      // "org.a-b.App".
      const auto dash = unit.rfind('-');
      if (dash == std::string_view::npos) continue;
      // An invalid id does not end the search; the next line is tried.
      if (auto id = validId(unit.substr(0, dash))) return id;
    } else if (unit.starts_with("snap.")) {
      // snap.<name>.<app>-<uuid>.scope or snap.<name>.<app>.service
      unit.remove_prefix(std::string_view("snap.").size());
      const auto dot = unit.find('.');
      if (dot == std::string_view::npos) continue;
      if (auto id = validId(unit.substr(0, dot))) return id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> sandboxApplicationId(std::int32_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (const auto info = readSmallFile(proc + "/root/.flatpak-info", 64 * 1024)) {
    if (auto id = flatpakIdFromInfo(*info)) return id;
  }
  if (const auto cgroup = readSmallFile(proc + "/cgroup", 64 * 1024)) {
    return sandboxIdFromCgroup(*cgroup);
  }
  return std::nullopt;
}

}  // namespace adapter
