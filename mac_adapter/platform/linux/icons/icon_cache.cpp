// IconCache: a small least-recently-used list of drawn icons keyed by file stamp and size.
#include "mac_adapter/platform/linux/icons/icon_cache.h"

#include <algorithm>

namespace adapter {

IconCache::IconCache(Limits limits) : limits_(limits) {}

std::shared_ptr<const RgbaImage> IconCache::find(const Key& key) {
  std::lock_guard guard(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&key](const Entry& entry) { return entry.key == key; });
  if (found == entries_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found);
  return found->image;
}

void IconCache::store(const Key& key, std::shared_ptr<const RgbaImage> image,
                      std::chrono::system_clock::time_point readAt) {
  if (!image || limits_.images == 0) return;
  const std::size_t bytes = image->pixels.size();
  if (bytes > limits_.bytes) return;
  if (key.file) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(key.file->changedSeconds) +
            std::chrono::nanoseconds(key.file->changedNanoseconds)));
    if (changed > readAt - limits_.settle) return;
  }
  std::lock_guard guard(mutex_);
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&key](const Entry& entry) { return entry.key == key; });
  if (same != entries_.end()) {
    bytes_ -= same->image->pixels.size();
    entries_.erase(same);
  }
  while (!entries_.empty() &&
         (entries_.size() >= limits_.images || bytes_ + bytes > limits_.bytes)) {
    bytes_ -= entries_.back().image->pixels.size();
    entries_.pop_back();
  }
  entries_.push_front({key, std::move(image)});
  bytes_ += bytes;
}

}  // namespace adapter
