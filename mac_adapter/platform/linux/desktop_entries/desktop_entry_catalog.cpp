// DesktopEntryCatalog: the installed applications that desktop entries declare, as of one moment.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

#include <algorithm>

namespace adapter {
namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

DesktopEntryCatalog::DesktopEntryCatalog(std::vector<DesktopApplicationRef> known)
    : known_(std::move(known)) {
  byId_.reserve(known_.size());
  byPath_.reserve(known_.size());
  for (const auto& application : known_) {
    byId_.emplace(application->id, application.get());
    byPath_.emplace(application->path, application.get());
  }
}

std::vector<AppCandidate> DesktopEntryCatalog::candidates() const {
  std::vector<AppCandidate> candidates;
  candidates.reserve(known_.size());
  for (const auto& application : known_) {
    if (application->entry.noDisplay) continue;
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
  std::vector<std::string> paths;
  for (const auto& application : known_) {
    const auto& types = application->entry.mimeTypes;
    if (std::any_of(types.begin(), types.end(), [&](const std::string& type) {
          return equalIgnoringASCIICase(type, mimeType);
        })) {
      paths.push_back(application->path);
    }
  }
  return paths;
}

bool DesktopEntryCatalog::counts(const DesktopEntry& entry, bool tryExecFound) {
  return entry.type == "Application" && !entry.hidden && (!entry.tryExec || tryExecFound);
}

}  // namespace adapter
