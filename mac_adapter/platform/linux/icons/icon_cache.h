// IconCache: the icons drawn lately, by file version and size, within a fixed bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter {

/// The images drawn lately, each under the version of the file it came from and the size it
/// was drawn at, so that asking again for the same icon costs a copy instead of a decode.
/// Least recently used images leave first. Safe to use from several threads at once.
class IconCache {
 public:
  struct Limits {
    /// The most images kept: a few sizes of every application a list shows.
    std::size_t images = 256;
    /// The most pixel bytes kept: eight 1024-pixel icons, or thousands of small ones.
    std::size_t bytes = std::size_t{32} << 20;
    /// A file whose status changed less than this before it was read is not kept: a second
    /// change within the same tick of the file system's clock would not change its stamp.
    /// Two seconds covers the coarsest file-system clocks in use (FAT's).
    std::chrono::nanoseconds settle = std::chrono::seconds(2);
  };

  /// One image: the version of its file (nothing for the generic icon drawn when there is no
  /// icon file at all) and the pixels it was drawn into.
  struct Key {
    std::optional<FileStamp> file;
    int width = 0;
    int height = 0;

    bool operator==(const Key&) const = default;
  };

  explicit IconCache(Limits limits);
  IconCache() : IconCache(Limits{}) {}

  /// The image kept under `key`, or null.
  std::shared_ptr<const RgbaImage> find(const Key& key);

  /// Keeps `image` under `key`, read from its file at `readAt` (a wall-clock time taken
  /// before the file's stamp), unless the file changed within the settle time before that or
  /// the image alone is over the byte limit. Makes room by dropping the least recently used.
  void store(const Key& key, std::shared_ptr<const RgbaImage> image,
             std::chrono::system_clock::time_point readAt);

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const RgbaImage> image;
  };

  Limits limits_;
  std::mutex mutex_;
  /// Most recently used first.
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace adapter
