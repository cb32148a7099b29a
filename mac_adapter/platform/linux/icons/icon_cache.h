// IconCache: the icons drawn lately, by file version and size, within a fixed bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter {

/// An icon drawn at one size, and its PNG file bytes once they were asked for. Safe to share
/// between threads.
class DrawnIcon {
 public:
  explicit DrawnIcon(RgbaImage image) : image_(std::move(image)) {}
  const RgbaImage& image() const { return image_; }
  /// The image's PNG file bytes, encoded by the first call only; nothing when encoding fails.
  const std::optional<std::string>& png() const;

 private:
  RgbaImage image_;
  mutable std::once_flag encoded_;
  mutable std::optional<std::string> png_;
};

/// The images drawn lately, each under the version of the file it came from and the size it
/// was drawn at, so that asking again for the same icon costs neither decoding nor encoding.
/// Least recently used images leave first. Safe to use from several threads at once.
class IconCache {
 public:
  struct Limits {
    /// The most images kept: a few sizes of every application a list shows.
    std::size_t images = 256;
    /// The most bytes kept, each image counting twice its pixels to leave room for its PNG:
    /// six 1024-pixel icons, or thousands of small ones.
    std::size_t bytes = std::size_t{48} << 20;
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
  std::shared_ptr<const DrawnIcon> find(const Key& key);

  /// Keeps `icon` under `key`, read from its file at `readAt` (a wall-clock time taken
  /// before the file's stamp), unless the file changed within the settle time before that or
  /// the image alone is over the byte limit. Makes room by dropping the least recently used.
  void store(const Key& key, std::shared_ptr<const DrawnIcon> icon,
             std::chrono::system_clock::time_point readAt);

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const DrawnIcon> icon;
    std::size_t bytes;
  };

  Limits limits_;
  std::mutex mutex_;
  /// Most recently used first.
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace adapter
