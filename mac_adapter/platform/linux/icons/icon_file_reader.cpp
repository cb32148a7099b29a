// IconFileReader: the entry table, entry choice by size and decoding of PNG, ARGB and RGB entries.
#include "mac_adapter/platform/linux/icons/icon_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/drawing/drawing_process.h"
#include "mac_adapter/platform/linux/drawing/pixbuf_decoder.h"
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"
#include "mac_adapter/platform/linux/foreign_paths.h"

namespace adapter {
namespace {

constexpr std::uint32_t fourCC(const char (&text)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

// The caller guarantees four readable bytes. Each byte is widened to unsigned before its shift, so
// a first byte of 0x80 or more does not reach the sign bit of an int. The bytes 00 00 01 00 give
// 256.
std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

/// What the reader knows about one entry type.
struct TypeInfo {
  // The four characters of the type as one big-endian number, comparable with what readBigEndian32
  // returns.
  std::uint32_t type;
  /// Pixels per side of the uncompressed codings; PNG data states its own size.
  int side;
  // Only a permission: the data must still begin with "ARGB" to be read that way.
  bool mayBeArgb;
  /// For the RGB types: the type of their mask entry, and the bytes before their runs.
  std::uint32_t maskType;
  std::uint64_t rgbSkip;
};

// Rows with neither the ARGB flag nor a mask type are usable only when their data is a PNG, since
// entries() drops them otherwise. A row with a mask type marks its entry as RGB.
constexpr TypeInfo knownTypes[] = {
    {fourCC("icp4"), 16, false, 0, 0},
    {fourCC("icp5"), 32, false, 0, 0},
    {fourCC("icp6"), 64, false, 0, 0},
    {fourCC("ic07"), 128, false, 0, 0},
    {fourCC("ic08"), 256, false, 0, 0},
    {fourCC("ic09"), 512, false, 0, 0},
    {fourCC("ic10"), 1024, false, 0, 0},
    {fourCC("ic11"), 32, false, 0, 0},
    {fourCC("ic12"), 64, false, 0, 0},
    {fourCC("ic13"), 256, false, 0, 0},
    {fourCC("ic14"), 512, false, 0, 0},
    {fourCC("ic04"), 16, true, 0, 0},
    {fourCC("ic05"), 32, true, 0, 0},
    {fourCC("icsb"), 18, true, 0, 0},
    {fourCC("icsB"), 36, false, 0, 0},
    {fourCC("sb24"), 24, false, 0, 0},
    {fourCC("SB24"), 48, false, 0, 0},
    {fourCC("is32"), 16, false, fourCC("s8mk"), 0},
    {fourCC("il32"), 32, false, fourCC("l8mk"), 0},
    {fourCC("ih32"), 48, false, fourCC("h8mk"), 0},
    // The 128-pixel RGB data starts with four zero bytes.
    {fourCC("it32"), 128, false, fourCC("t8mk"), 4},
};

// The result points into the static table, so it stays valid; null means a type that entries()
// passes over.
const TypeInfo* typeInfo(std::uint32_t type) {
  for (const TypeInfo& info : knownTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

// Mask types are taken from the rows of the RGB types, so a new RGB row brings its mask type
// along.
bool isMaskType(std::uint32_t type) {
  return std::any_of(std::begin(knownTypes), std::end(knownTypes),
                     [type](const TypeInfo& info) { return info.maskType == type; });
}

// The length is checked before the buffer is allocated, so a huge declared length costs no memory.
// A range that cannot be read in full gives nothing, not a partial buffer.
std::optional<std::vector<std::uint8_t>> readRange(const IconFileBytes& file, ByteRange range) {
  if (range.length > IconFileReader::maxEntryBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(range.length));
  if (!file.read(range.offset, bytes)) return std::nullopt;
  return bytes;
}

int largerSide(PixelSize size) { return std::max(size.width, size.height); }

// Both sides are widened before multiplying: 65536 x 65536 would overflow an int.
std::uint64_t pixelCount(PixelSize size) {
  return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

/// The bytes decode() reads for `entry`: run-length data is read only as far as it can be
/// needed, and a mask only when it has the image's size.
std::uint64_t bytesRead(const IcnsEntry& entry) {
  if (entry.coding == IcnsCoding::png) return entry.data.length;
  const std::uint64_t count = pixelCount(entry.size);
  // The same cap as in decode(); change both together, or the budget is charged for something
  // other than what is read. A 16 x 16 entry has 256 pixels, so at most 16 + 2048 = 2064 bytes
  // count.
  std::uint64_t bytes = std::min<std::uint64_t>(entry.data.length, 16 + count * 8);
  if (entry.mask && entry.mask->length == count) bytes += entry.mask->length;
  return bytes;
}

// The unpacked data is four whole planes in the order alpha, red, green, blue, which the loop
// interleaves into RGBA. At 16 x 16 the alpha plane starts at 0, red at 256, green at 512 and blue
// at 768.
std::optional<RgbaImage> decodeArgb(std::span<const std::uint8_t> data, PixelSize size) {
  if (data.size() < 4 || std::memcmp(data.data(), "ARGB", 4) != 0) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
  auto planes = IconFileReader::unpackRuns(data.subspan(4), count * 4);
  if (!planes) return std::nullopt;
  RgbaImage image{size.width, size.height, std::vector<std::uint8_t>(count * 4)};
  const std::uint8_t* plane = planes->data();
  for (std::size_t i = 0; i < count; ++i) {
    image.pixels[i * 4 + 0] = plane[count + i];
    image.pixels[i * 4 + 1] = plane[2 * count + i];
    image.pixels[i * 4 + 2] = plane[3 * count + i];
    image.pixels[i * 4 + 3] = plane[i];
  }
  return image;
}

// Gives opaque pixels unless a mask of exactly one byte per pixel supplies the alpha. The color
// data is red, green and blue planes in that order, or uncoded pixels.
std::optional<RgbaImage> decodeRgb(std::span<const std::uint8_t> data, PixelSize size,
                                   std::uint64_t skip, const std::vector<std::uint8_t>* mask) {
  const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
  RgbaImage image{size.width, size.height, std::vector<std::uint8_t>(count * 4)};
  // The length alone tells the codings apart: 1024 bytes at 16 x 16 means uncoded. An overlong
  // entry that decode() cut to its cap of 2064 bytes cannot be mistaken for that.
  if (data.size() == count * 4) {
    // Stored uncoded as 4-byte pixels whose first byte is unused.
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(&image.pixels[i * 4], &data[i * 4 + 1], 3);
      image.pixels[i * 4 + 3] = 255;
    }
  } else {
    // Taking a subspan past the end is undefined, so data shorter than the prefix has to be
    // refused first.
    if (data.size() < skip) return std::nullopt;
    auto planes = IconFileReader::unpackRuns(data.subspan(skip), count * 3);
    if (!planes) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      image.pixels[i * 4 + 0] = (*planes)[i];
      image.pixels[i * 4 + 1] = (*planes)[count + i];
      image.pixels[i * 4 + 2] = (*planes)[2 * count + i];
      image.pixels[i * 4 + 3] = 255;
    }
  }
  // Runs after both branches, since it replaces the 255 that each of them wrote as alpha.
  if (mask != nullptr && mask->size() == count) {
    for (std::size_t i = 0; i < count; ++i) image.pixels[i * 4 + 3] = (*mask)[i];
  }
  return image;
}

// The values are matched to FileStamp's fields by position, so their order must follow its
// declaration. A negative size becomes 0 instead of wrapping to a huge unsigned number.
FileStamp stampOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)),
          static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec),
          static_cast<std::int64_t>(status.st_ctim.tv_sec),
          static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

}  // namespace

bool MemoryIconBytes::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Testing the offset first keeps the subtraction from wrapping, and comparing with the remainder
  // avoids an overflowing sum. With 10 bytes, offset 8 and a span of 4, only 2 remain, so the read
  // fails.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

std::unique_ptr<FileIconBytes> FileIconBytes::open(const std::string& path) {
  // Non-blocking, so that opening a named pipe cannot wait for a writer; under a deadline on
  // another thread, so that a file system that does not answer holds only this request.
  struct stat status {};
  int fd = ForeignPaths::shared().open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, &status);
  if (fd < 0) return nullptr;
  // Pipes, devices and folders are refused, as the reader needs a fixed size and reads at offsets.
  // No object owns the descriptor yet, so it has to be closed here.
  if (!S_ISREG(status.st_mode) || status.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  // The new object takes over the descriptor and closes it in its destructor. The stamp describes
  // the file as it was when opened.
  return std::unique_ptr<FileIconBytes>(new FileIconBytes(fd, stampOf(status)));
}

// Asks the open descriptor, not the path, so the answer is about the file being read even if the
// path now names another.
std::optional<FileStamp> FileIconBytes::currentStamp() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return std::nullopt;
  return stampOf(status);
}

FileIconBytes::~FileIconBytes() { ::close(fd_); }

// Loops because pread may return fewer bytes than asked for. It takes its own offset and leaves
// the descriptor's position alone, so reads do not depend on their order.
bool FileIconBytes::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t position = offset + done;
    // Past this limit the cast to the signed off_t below would give a negative offset.
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(position));
    // An interrupted call moved no data, so the same position is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    // The file may have shrunk since it was opened.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

namespace IconFileReader {

// Walks the table once and stops at the first malformed entry, keeping those found before it. An
// empty result covers a file that is not .icns as well as one without a usable entry.
std::vector<IcnsEntry> entries(const IconFileBytes& file) {
  std::vector<IcnsEntry> found;
  std::uint8_t header[8];
  if (!file.read(0, header) || std::memcmp(header, "icns", 4) != 0) return found;
  // The declared length wins over a longer file; a shorter file means a truncated one.
  const std::uint64_t end = std::min<std::uint64_t>(readBigEndian32(header + 4), file.size());

  struct Mask {
    std::uint32_t type;
    ByteRange range;
  };
  // Masks wait here until the walk ends, because a mask may come before or after its image.
  std::vector<Mask> masks;
  std::uint64_t position = 8;
  // The test of end against 8 comes first because the unsigned end - 8 would wrap below that.
  // Masks and unknown types count toward maxEntries too.
  for (int index = 0; index < maxEntries && end >= 8 && position <= end - 8; ++index) {
    // The entry's header and the start of its data (enough for a PNG header) in one read.
    std::uint8_t block[8 + 24] = {};
    // The loop condition leaves at least the 8 header bytes, so only the part after them can be
    // shorter near the end.
    const std::size_t blockLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, end - position));
    if (!file.read(position, std::span(block, blockLength))) break;
    const std::uint32_t type = readBigEndian32(block);
    const std::uint64_t length = readBigEndian32(block + 4);
    // The length includes the 8-byte header. A smaller value would make the data length wrap, and
    // a zero would keep the walk in place. An entry at 8 with length 20 has its data at 16, 12
    // bytes long, and the next entry starts at 28.
    if (length < 8 || length > end - position) break;
    const ByteRange data{position + 8, length - 8};
    // Moves on before any of the continues below, so a skipped entry cannot be visited again.
    position += length;

    if (isMaskType(type)) {
      masks.push_back({type, data});
      continue;
    }
    const TypeInfo* info = typeInfo(type);
    if (info == nullptr || data.length == 0 || data.length > maxEntryBytes) continue;
    const std::uint8_t* start = block + 8;
    // The block may run into the next entry, so the head is cut to this entry's own data: 6 bytes
    // of data give a head of 6, not 24.
    const std::size_t startLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(blockLength - 8, data.length));
    const std::span<const std::uint8_t> head(start, startLength);

    IcnsEntry entry{type, IcnsCoding::png, {info->side, info->side}, data, std::nullopt};
    // The signature is tested before the type's own coding, so PNG data is accepted under any
    // listed image type.
    if (PngCodec::hasSignature(head)) {
      auto size = PngCodec::dimensions(head);
      if (!size) continue;
      entry.size = *size;
    } else if (info->mayBeArgb && startLength >= 4 && std::memcmp(start, "ARGB", 4) == 0) {
      entry.coding = IcnsCoding::argb;
    } else if (info->maskType != 0) {
      entry.coding = IcnsCoding::rgb;
    } else {
      continue;  // JPEG 2000 or another coding this reader does not decode.
    }
    found.push_back(entry);
  }

  for (IcnsEntry& entry : found) {
    if (entry.coding != IcnsCoding::rgb) continue;
    // Only listed types were added to the result, so the lookup cannot give null here.
    const std::uint32_t maskType = typeInfo(entry.type)->maskType;
    // With several masks of one type the first is used. Its length is not compared here; decode()
    // does that.
    auto mask = std::find_if(masks.begin(), masks.end(),
                             [maskType](const Mask& m) { return m.type == maskType; });
    if (mask != masks.end()) entry.mask = mask->range;
  }
  return found;
}

// Asked for 100 pixels, sides of 32, 64, 128 and 256 come out as 128, 256, 64, 32, so shrinking is
// preferred to enlarging.
std::vector<IcnsEntry> byPreference(std::span<const IcnsEntry> entries, int pixels) {
  std::vector<IcnsEntry> ordered(entries.begin(), entries.end());
  auto rank = [pixels](const IcnsEntry& entry) {
    const int side = largerSide(entry.size);
    // Large enough first, smallest first; then the rest, largest first.
    return side >= pixels ? std::pair{0, side} : std::pair{1, -side};
  };
  // The stable sort keeps file order between entries of equal size, which makes the choice
  // repeatable.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&rank](const IcnsEntry& a, const IcnsEntry& b) { return rank(a) < rank(b); });
  return ordered;
}

// Takes nothing from a budget; readImage has done that before calling.
std::optional<RgbaImage> decode(const IconFileBytes& file, const IcnsEntry& entry) {
  ByteRange range = entry.data;
  const std::uint64_t count = pixelCount(entry.size);
  if (entry.coding != IcnsCoding::png) {
    // Run-length data never needs more than about one byte per output byte; the rest of an
    // overlong entry is not read.
    range.length = std::min<std::uint64_t>(range.length, 16 + count * 8);
  }
  auto data = readRange(file, range);
  if (!data) return std::nullopt;
  switch (entry.coding) {
    case IcnsCoding::png:
      return PngCodec::decode(*data);
    case IcnsCoding::argb:
      return decodeArgb(*data, entry.size);
    case IcnsCoding::rgb: {
      const TypeInfo* info = typeInfo(entry.type);
      if (info == nullptr) return std::nullopt;
      std::optional<std::vector<std::uint8_t>> mask;
      // A mask of the wrong size is ignored rather than trusted.
      if (entry.mask && entry.mask->length == count) mask = readRange(file, *entry.mask);
      // A mask that could not be read leaves the optional empty, so the image comes out opaque
      // instead of failing.
      return decodeRgb(*data, entry.size, info->rgbSkip, mask ? &*mask : nullptr);
    }
  }
  return std::nullopt;
}

// Expands byte runs to exactly outputBytes, or gives nothing. A control byte below 0x80 copies the
// next control + 1 bytes; a higher one repeats the next byte control - 125 times, from 3 to 130.
// So 02 0A 0B 0C 81 07 becomes 0A 0B 0C and four times 07. Input left over once the output is full
// is ignored.
std::optional<std::vector<std::uint8_t>> unpackRuns(std::span<const std::uint8_t> input,
                                                    std::size_t outputBytes) {
  std::vector<std::uint8_t> output(outputBytes);
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < outputBytes) {
    if (in >= input.size()) return std::nullopt;
    const std::uint8_t control = input[in++];
    if (control >= 0x80) {
      const std::size_t count = control - 125u;
      // A run needs its value byte and must fit the space left. The output is one stream here, so
      // a run may cross from one color plane into the next.
      if (in >= input.size() || count > outputBytes - out) return std::nullopt;
      std::fill_n(output.begin() + static_cast<std::ptrdiff_t>(out), count, input[in++]);
      out += count;
    } else {
      const std::size_t count = control + 1u;
      if (count > input.size() - in || count > outputBytes - out) return std::nullopt;
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(in), count,
                  output.begin() + static_cast<std::ptrdiff_t>(out));
      in += count;
      out += count;
    }
  }
  return output;
}

// Tries PNG, then the formats of PixbufDecoder, then .icns. The passing flag is cleared first, so
// each return leaves it set to something; only the drawing process's outcome can make it true.
std::optional<RgbaImage> readImage(const IconFileBytes& file, int pixels, IconBudget& budget,
                                   bool* passing) {
  if (passing != nullptr) *passing = false;
  // A PNG's signature, chunk prefix, width and height take 8 + 8 + 4 + 4 bytes. A shorter file
  // leaves zeros at the end.
  std::uint8_t start[24] = {};
  if (!file.read(0, std::span(start, std::min<std::uint64_t>(sizeof start, file.size())))) {
    return std::nullopt;
  }
  if (PngCodec::hasSignature(start)) {
    const auto size = PngCodec::dimensions(start);
    // Charged from the header alone, before the file is read in full. A 4096 x 4096 image declares
    // 16,777,216 pixels, over the default budget of 8,388,608, so it is refused here.
    if (!size || !budget.take(pixelCount(*size), file.size())) return std::nullopt;
    auto bytes = readRange(file, {0, file.size()});
    if (!bytes) return std::nullopt;
    return PngCodec::decode(*bytes);
  }
  if (PixbufDecoder::formatOf(start) != nullptr) {
    if (file.size() > PixbufDecoder::maxBytes) return std::nullopt;
    auto bytes = readRange(file, {0, file.size()});
    if (!bytes) return std::nullopt;
    // The budget is handed on rather than charged here, unlike in the PNG and .icns branches.
    DrawingProcess::Outcome outcome = DrawingProcess::decodeImage(*bytes, budget);
    if (passing != nullptr) *passing = outcome.passing;
    // A member of a local object is not moved implicitly on return, so without this the pixels
    // would be copied.
    return std::move(outcome.image);
  }
  const std::vector<IcnsEntry> all = entries(file);
  for (const IcnsEntry& entry : byPreference(all, pixels)) {
    const std::uint64_t bytes = bytesRead(entry);
    // Goes on instead of stopping, since a smaller entry further down may still fit. An entry that
    // fails to decode keeps its charge, which bounds the work a file full of broken entries can
    // cause.
    if (!budget.take(pixelCount(entry.size), bytes)) continue;
    if (auto image = decode(file, entry)) return image;
  }
  return std::nullopt;
}

// No budget is involved: the file's size is limited here, and the drawing is made for the
// requested number of pixels.
std::optional<RgbaImage> readSvg(const IconFileBytes& file, const std::string& path, int pixels,
                                 bool* passing) {
  if (passing != nullptr) *passing = false;
  if (file.size() > SvgRasterizer::maxSvgBytes) {
    logDiagnostic("the SVG icon " + path + " is over " +
                  std::to_string(SvgRasterizer::maxSvgBytes) +
                  " bytes; the generic icon stands for it");
    return std::nullopt;
  }
  auto bytes = readRange(file, {0, file.size()});
  if (!bytes) return std::nullopt;
  DrawingProcess::Outcome outcome = DrawingProcess::drawSvg(*bytes, pixels);
  if (passing != nullptr) *passing = outcome.passing;
  return std::move(outcome.image);
}

// An SVG is recognized by its path and the other formats by their content. The budget is left
// untouched for an SVG, and the file is closed on return.
std::optional<RgbaImage> readFile(const std::string& path, int pixels, IconBudget& budget) {
  auto file = FileIconBytes::open(path);
  if (!file) return std::nullopt;
  // An SVG is drawn at the size asked for.
  if (SvgRasterizer::isSvgPath(path)) return readSvg(*file, path, pixels);
  return readImage(*file, pixels, budget);
}

}  // namespace IconFileReader
}  // namespace adapter
