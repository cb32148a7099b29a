// Sightings: when a watcher thread saw each value, for the benchmarks' plain clients.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace adapter::testing {

/// Values a watcher thread saw, each stamped when it was seen; read by the benchmark's thread.
template <typename Key>
class Sightings {
 public:
  using Clock = std::chrono::steady_clock;

  /// Stamps `key` as seen now; from any thread.
  void record(Key key) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    seen_.push_back({std::move(key), now});
    changed_.notify_all();
  }

  /// When `key` was first seen at or after `since`, waiting up to 5 seconds for it; nothing on
  /// time-out. Forgets all seen so far.
  std::optional<Clock::time_point> seenAt(const Key& key, Clock::time_point since) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> found;
    changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const auto& [seenKey, at] : seen_) {
        if (seenKey == key && at >= since) {
          found = at;
          return true;
        }
      }
      return false;
    });
    seen_.clear();
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<Key, Clock::time_point>> seen_;
};

}  // namespace adapter::testing
