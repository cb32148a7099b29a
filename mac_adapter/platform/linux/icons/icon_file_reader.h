// IconFileReader: reads the image that best fits a pixel size from .icns and single-image .png
// files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/icons/icon_budget.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter {

/// Random access to the bytes of an icon file, so that only the parts needed are read.
class IconFileBytes {
 public:
  virtual ~IconFileBytes() = default;
  /// The number of bytes.
  virtual std::uint64_t size() const = 0;
  /// Fills `out` with the bytes from `offset` on; false when they cannot all be read.
  virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

/// The bytes of an icon file held in memory; `bytes` must outlive it.
class MemoryIconBytes final : public IconFileBytes {
 public:
  explicit MemoryIconBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

/// What tells one version of a file from another: which file it is, its length and its
/// modification and status-change times to the nanosecond. Any write, truncation, rename
/// over it or change of its status gives a new stamp, unless it falls within the same tick
/// of the file system's clock as the stamp's own times.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileStamp&) const = default;
};

/// The bytes of an open regular file, read on demand.
class FileIconBytes final : public IconFileBytes {
 public:
  /// The regular file at `path`, opened for reading; null when it cannot be opened or is no
  /// regular file (a pipe or device is never read), or when opening it takes longer than
  /// ForeignPaths' deadline (then one diagnostic says so, and the next call tries again).
  static std::unique_ptr<FileIconBytes> open(const std::string& path);
  ~FileIconBytes() override;
  FileIconBytes(const FileIconBytes&) = delete;
  FileIconBytes& operator=(const FileIconBytes&) = delete;

  std::uint64_t size() const override { return stamp_.size; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  /// The file's stamp when it was opened.
  const FileStamp& stamp() const { return stamp_; }
  /// The open file's stamp now; nothing when it cannot be read.
  std::optional<FileStamp> currentStamp() const;

 private:
  FileIconBytes(int fd, FileStamp stamp) : fd_(fd), stamp_(stamp) {}
  int fd_;
  FileStamp stamp_;
};

/// A span of bytes inside an icon file.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const ByteRange&) const = default;
};

/// How the data of an .icns image entry is coded.
enum class IcnsCoding {
  /// A whole PNG file.
  png,
  /// "ARGB", then the four planes A, R, G, B run-length coded one after the other.
  argb,
  /// The planes R, G, B run-length coded (or 4-byte pixels uncoded), with an optional
  /// separate 8-bit mask entry for alpha.
  rgb,
};

/// One image entry of an .icns file.
struct IcnsEntry {
  /// The four-character type, big-endian ('ic08' is 0x69633038).
  std::uint32_t type = 0;
  IcnsCoding coding = IcnsCoding::png;
  /// Pixels per side: from the PNG header for PNG data, from the type otherwise.
  PixelSize size;
  ByteRange data;
  /// The 8-bit alpha mask of an rgb entry, when the file has one.
  std::optional<ByteRange> mask;

  bool operator==(const IcnsEntry&) const = default;
};

namespace IconFileReader {

/// The most entries read from one .icns file; later ones are ignored.
inline constexpr int maxEntries = 1024;
/// The largest entry (and single .png file) that is read into memory.
inline constexpr std::uint64_t maxEntryBytes = 64 * 1024 * 1024;

/// The image entries of the .icns file in `file`, in file order; empty when it is no .icns
/// file. Reading stops at the first entry whose length is impossible or runs past the end,
/// keeping the entries before it. Entries of unknown types or undecodable data are skipped.
std::vector<IcnsEntry> entries(const IconFileBytes& file);

/// `entries` in the order to try them for drawing at `pixels` per side: the smallest at
/// least that large first, by increasing size, then the smaller ones, largest first. Equal
/// sizes keep their file order.
std::vector<IcnsEntry> byPreference(std::span<const IcnsEntry> entries, int pixels);

/// The image of one entry of `file`; nothing when its data is corrupt or cannot be read.
std::optional<RgbaImage> decode(const IconFileBytes& file, const IcnsEntry& entry);

/// The `outputBytes` bytes unpacked from the run-length coding of .icns planes: a control
/// byte below 0x80 copies the next control + 1 bytes, one of 0x80 or more repeats the next
/// byte control - 125 times. Nothing when the input ends early or a run overshoots the
/// output; input after the last needed byte is ignored.
std::optional<std::vector<std::uint8_t>> unpackRuns(std::span<const std::uint8_t> input,
                                                    std::size_t outputBytes);

/// The image from `file` (an .icns or a .png file, or a format PixbufDecoder reads, told apart
/// by content) that best fits `pixels` per side, trying the entries in byPreference() order
/// until one decodes; nothing
/// when no image can be read. Each attempt first takes its declared pixels and its bytes from
/// `budget`; an entry that does not fit in what is left is passed over without being read.
/// The formats PixbufDecoder reads are decoded by DrawingProcess; `passing`, when given, is
/// set to whether nothing was read for a passing cause there (see DrawingProcess::Outcome).
std::optional<RgbaImage> readImage(const IconFileBytes& file, int pixels, IconBudget& budget,
                                   bool* passing = nullptr);

/// The SVG document in `file` drawn at `pixels` per side by DrawingProcess; nothing (after
/// one diagnostic naming `path`) when it is over SvgRasterizer::maxSvgBytes, or when it cannot
/// be read or drawn. `passing` as for readImage().
std::optional<RgbaImage> readSvg(const IconFileBytes& file, const std::string& path, int pixels,
                                 bool* passing = nullptr);

/// readImage() on the file at `path`, or readSvg() for an .svg file; nothing when it cannot
/// be opened.
std::optional<RgbaImage> readFile(const std::string& path, int pixels, IconBudget& budget);

}  // namespace IconFileReader
}  // namespace adapter
