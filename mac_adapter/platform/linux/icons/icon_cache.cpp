// IconCache: a small least-recently-used list of drawn icons keyed by file stamp and size.
#include "mac_adapter/platform/linux/icons/icon_cache.h"

#include <algorithm>

namespace adapter {

// Keeps drawn icons in a list with the latest used in front, and encodes an icon's PNG when it is
// first asked for. find() moves a hit to the front; store() drops entries from the back until the
// new one fits. Both work on the list under mutex_, while encoding relies on the icon's own once
// flag and so holds up no lookup.
const std::optional<std::string>& DrawnIcon::png() const {
  std::call_once(encoded_, [this] {
    png_ = PngCodec::encode(image_.pixels.data(), image_.width, image_.height);
  });
  return png_;
}

IconCache::IconCache(Limits limits) : limits_(limits) {}

std::shared_ptr<const DrawnIcon> IconCache::find(const Key& key) {
  std::lock_guard guard(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&key](const Entry& entry) { return entry.key == key; });
  if (found == entries_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator stays valid for the return.
  entries_.splice(entries_.begin(), entries_, found);
  return found->icon;
}

void IconCache::store(const Key& key, std::shared_ptr<const DrawnIcon> icon,
                      std::chrono::system_clock::time_point readAt) {
  if (!icon || limits_.images == 0) return;
  const std::size_t bytes = 2 * icon->image().pixels.size();
  if (bytes > limits_.bytes) return;
  if (key.file) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(key.file->changedSeconds) +
            std::chrono::nanoseconds(key.file->changedNanoseconds)));
    // With a settle time of 2 s, a file changed at 10 s and read at 11 s is not kept, since 10 >
    // 9.
    if (changed > readAt - limits_.settle) return;
  }
  std::lock_guard guard(mutex_);
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&key](const Entry& entry) { return entry.key == key; });
  if (same != entries_.end()) {
    bytes_ -= same->bytes;
    entries_.erase(same);
  }
  // This ends with room for the icon, because a zero image limit and an oversized icon were turned
  // away above.
  while (!entries_.empty() &&
         (entries_.size() >= limits_.images || bytes_ + bytes > limits_.bytes)) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  entries_.push_front({key, std::move(icon), bytes});
  bytes_ += bytes;
}

}  // namespace adapter
