// DesktopEntryCatalog: the installed applications that desktop entries declare, as of one moment.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

#include <algorithm>

namespace adapter {
namespace {

// Only A to Z are folded, so bytes of other letters must match exactly and the locale plays no
// part. Passing both ends to `std::equal` makes texts of different length unequal, so `text/htm`
// does not match `text/html`.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

DesktopEntryCatalog::DesktopEntryCatalog(std::vector<DesktopApplicationRef> known,
                                         std::vector<DesktopApplicationOpens> opens)
    : known_(std::move(known)), opens_(std::move(opens)) {
  // Keeps `opens_[i]` describing `known_[i]`, which `handlersOf` relies on when it indexes both. A
  // list of another length, such as the default empty one beside three applications, is dropped
  // whole and rebuilt from what each entry's own `MimeType` lists.
  if (opens_.size() != known_.size()) {
    opens_.clear();
    opens_.reserve(known_.size());
    for (const auto& application : known_) {
      opens_.push_back({application->entry.opensHttps, application->entry.opensHtml});
    }
  }
  byId_.reserve(known_.size());
  byPath_.reserve(known_.size());
  for (const auto& application : known_) {
    // The keys are views into strings of the shared applications, which stay valid because
    // `known_` holds a reference to each. `emplace` keeps the first application when an ID or a
    // path comes twice.
    byId_.emplace(application->id, application.get());
    byPath_.emplace(application->path, application.get());
  }
}

bool DesktopEntryCatalog::listed(const DesktopApplication& application) {
  return !application.entry.noDisplay && application.entry.shownInDesktops;
}

std::vector<AppCandidate> DesktopEntryCatalog::candidates() const {
  std::vector<AppCandidate> candidates;
  candidates.reserve(known_.size());
  for (const auto& application : known_) {
    if (!listed(*application)) continue;
    candidates.push_back({application->id, application->entry.name, application->path});
  }
  return candidates;
}

const DesktopApplication* DesktopEntryCatalog::withIdentifier(std::string_view id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

const DesktopApplication* DesktopEntryCatalog::atPath(std::string_view path) const {
  const auto found = byPath_.find(path);
  return found == byPath_.end() ? nullptr : found->second;
}

std::vector<std::string> DesktopEntryCatalog::handlersOf(std::string_view mimeType) const {
  const bool https = equalIgnoringASCIICase(mimeType, "x-scheme-handler/https");
  const bool html = equalIgnoringASCIICase(mimeType, "text/html");
  std::vector<std::string> paths;
  // Past this line exactly one of the two flags is set, so the choice below reads `html` whenever
  // `https` is false. Applications that are not listed are still returned as handlers.
  if (!https && !html) return paths;
  for (std::size_t i = 0; i < known_.size(); ++i) {
    if (https ? opens_[i].https : opens_[i].html) paths.push_back(known_[i]->path);
  }
  return paths;
}

bool DesktopEntryCatalog::counts(const DesktopEntry& entry, bool tryExecFound, bool execFound) {
  // GLib checks a `TryExec` and an `Exec` only where they are not empty.
  const bool tryExecNamed = entry.tryExec && !entry.tryExec->empty();
  // `TryExec=` with no value counts even when `tryExecFound` is false, and an entry without a
  // program name ignores `execFound`. An unreadable `Exec` is tested on its own, so it is refused
  // whatever `execFound` says.
  return entry.type == "Application" && !entry.hidden && (!tryExecNamed || tryExecFound) &&
         !entry.execUnreadable && (!entry.execProgramName || execFound);
}

}  // namespace adapter
