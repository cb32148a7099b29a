// Tests of IconFileReader: run unpacking, the entry table, entry choice by size and hostile files.
#include "mac_adapter/platform/linux/icons/icon_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

namespace adapter {
namespace {

using testing::appendBigEndian32;
using testing::Bytes;
using testing::icnsFile;
using testing::pngOf;
using testing::Rgba;
using testing::solidImage;

/// Run-length codes `plane` the way .icns planes are: runs of 3 or more equal bytes as
/// repeats, everything else as literals.
Bytes packRuns(std::span<const std::uint8_t> plane) {
  Bytes packed;
  std::size_t i = 0;
  while (i < plane.size()) {
    // Capped at 130 because the control byte for a repeat is run + 125 and must fit in a byte: 3
    // gives 128 and 130 gives 255.
    std::size_t run = 1;
    while (i + run < plane.size() && run < 130 && plane[i + run] == plane[i]) ++run;
    if (run >= 3) {
      packed.push_back(static_cast<std::uint8_t>(run + 125));
      packed.push_back(plane[i]);
      i += run;
      continue;
    }
    // Ends up at least 1: three equal bytes at `i` were handled above, so the stop condition
    // cannot hold at the first step. The control byte literal - 1 therefore never wraps.
    std::size_t literal = 0;
    // Stops at 128 bytes, the longest literal, or just before three equal bytes, which the next
    // round codes as a repeat. For 5, 6, 6, 6 the literal is 5 alone, followed by a repeat of
    // three.
    while (i + literal < plane.size() && literal < 128 &&
           !(i + literal + 2 < plane.size() && plane[i + literal] == plane[i + literal + 1] &&
             plane[i + literal] == plane[i + literal + 2])) {
      ++literal;
    }
    // A control byte below 0x80 stands for one literal more than its value, so 1 byte is written
    // as 0 and 128 bytes as 127.
    packed.push_back(static_cast<std::uint8_t>(literal - 1));
    packed.insert(packed.end(), plane.begin() + static_cast<std::ptrdiff_t>(i),
                  plane.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  return packed;
}

/// The planes of `image` in `channels` order (0 R, 1 G, 2 B, 3 A), each run-length coded.
Bytes packedPlanes(const RgbaImage& image, std::initializer_list<int> channels) {
  Bytes packed;
  for (int channel : channels) {
    Bytes plane;
    // Starts at the channel's place in the first pixel and steps over whole RGBA pixels, which
    // separates one plane from the interleaved image.
    for (std::size_t i = channel; i < image.pixels.size(); i += 4) plane.push_back(image.pixels[i]);
    // Coding each plane by itself means that no run made here crosses into the next plane. That
    // case is covered by the hand-made input for unpackRuns().
    Bytes runs = packRuns(plane);
    packed.insert(packed.end(), runs.begin(), runs.end());
  }
  return packed;
}

// The planes go alpha first, hence channel 3 before 0, 1 and 2, while RgbaImage keeps alpha last.
// A mix-up on either side would show as swapped colours.
Bytes argbData(const RgbaImage& image) {
  Bytes data = {'A', 'R', 'G', 'B'};
  Bytes planes = packedPlanes(image, {3, 0, 1, 2});
  data.insert(data.end(), planes.begin(), planes.end());
  return data;
}

// Packs the characters with the first one highest, as the reader does, so "ic08" becomes
// 0x69633038. `type` needs at least four characters.
std::uint32_t typeCode(const char* type) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<std::uint8_t>(type[i]);
  return code;
}

// Gives each call a fresh default budget, so one read cannot use up the allowance of the next.
// Tests that care about the budget or the reads call IconFileReader::readImage() directly.
std::optional<RgbaImage> readImage(const Bytes& file, int pixels) {
  IconBudget budget;
  return IconFileReader::readImage(MemoryIconBytes(file), pixels, budget);
}

// Stands for the whole picture where the image is one solid colour. The image must have at least
// one pixel.
Rgba firstPixel(const RgbaImage& image) {
  return {image.pixels[0], image.pixels[1], image.pixels[2], image.pixels[3]};
}

TEST(IconFileReaderTest, UnpackRunsHandMadeInput) {
  struct Case {
    const char* name;
    Bytes input;
    std::size_t outputBytes;
    std::optional<Bytes> expected;
  };
  const Bytes long130(130, 9);
  // The cases sit on the edges of the coding: 0x80 and 0xff are the shortest and longest repeats,
  // 3 and 130 bytes. In "run overshoots", 0x85 asks for 133 - 125 = 8 bytes where 4 are wanted,
  // and in "literal overshoots" 0x04 offers 5 where 3 are wanted. Both must fail instead of being
  // cut to fit.
  const Case cases[] = {
      {"literal", {0x02, 1, 2, 3}, 3, Bytes{1, 2, 3}},
      {"shortest run", {0x80, 7}, 3, Bytes{7, 7, 7}},
      {"longest run", {0xff, 9}, 130, long130},
      {"literal then run", {0x00, 5, 0x81, 6}, 5, Bytes{5, 6, 6, 6, 6}},
      {"run across planes", {0x81, 1, 0x00, 2}, 5, Bytes{1, 1, 1, 1, 2}},
      {"input after the output is ignored", {0x80, 1, 0x7f}, 3, Bytes{1, 1, 1}},
      {"nothing wanted", {}, 0, Bytes{}},
      {"empty input", {}, 1, std::nullopt},
      {"literal cut short", {0x03, 1, 2}, 4, std::nullopt},
      {"run without its value", {0x80}, 3, std::nullopt},
      {"input ends early", {0x80, 1}, 4, std::nullopt},
      {"run overshoots", {0x85, 1}, 4, std::nullopt},
      {"literal overshoots", {0x04, 1, 2, 3, 4, 5}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IconFileReader::unpackRuns(c.input, c.outputBytes), c.expected);
  }
}

TEST(IconFileReaderTest, ArgbEntryDecodesItsPlanes) {
  // The constant blue plane is longer than one repeat can be, so its 256 bytes are packed as runs
  // of 130 and 126. The other planes change at different paces, so a plane put in the wrong
  // channel would not go unnoticed.
  RgbaImage image{16, 16, {}};
  for (int i = 0; i < 256; ++i) {
    // Runs and literals both: a band of one colour, then a gradient.
    image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(i < 100 ? 10 : i),
                                             static_cast<std::uint8_t>(i / 16), 200,
                                             static_cast<std::uint8_t>(255 - i / 2)});
  }
  Bytes file = icnsFile({{"ic04", argbData(image)}});
  auto entries = IconFileReader::entries(MemoryIconBytes(file));
  // An assertion that ends the test, because entries[0] is used right after it.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].coding, IcnsCoding::argb);
  EXPECT_EQ(entries[0].size, (PixelSize{16, 16}));
  EXPECT_EQ(IconFileReader::decode(MemoryIconBytes(file), entries[0]), image);
}

TEST(IconFileReaderTest, RgbEntriesTakeAlphaFromTheirMask) {
  RgbaImage small = solidImage(16, {30, 60, 90, 255});
  Bytes mask(256, 0);
  for (int i = 0; i < 256; ++i) {
    // Gives each of the 256 pixels its own alpha, so a shifted or reordered mask cannot pass.
    mask[i] = static_cast<std::uint8_t>(i);
    small.pixels[i * 4 + 3] = static_cast<std::uint8_t>(i);
  }
  // The four bytes that come before the runs in this type. Without them the reader would skip real
  // run data.
  Bytes it32 = {0, 0, 0, 0};
  RgbaImage large = solidImage(128, {1, 2, 3, 255});
  Bytes largePlanes = packedPlanes(large, {0, 1, 2});
  it32.insert(it32.end(), largePlanes.begin(), largePlanes.end());

  // The mask is placed ahead of its image on purpose: pairing must not depend on their order in
  // the file.
  Bytes file = icnsFile({{"s8mk", mask}, {"is32", packedPlanes(small, {0, 1, 2})}, {"it32", it32}});
  MemoryIconBytes bytes(file);
  auto entries = IconFileReader::entries(bytes);
  // Three entries are in the file, but the mask is not listed as an image.
  ASSERT_EQ(entries.size(), 2u);
  // The mask's data starts after the 8-byte file header and its own 8-byte entry header, hence
  // offset 16.
  EXPECT_EQ(entries[0].mask, (ByteRange{16, 256}));
  EXPECT_EQ(IconFileReader::decode(bytes, entries[0]), small);
  // There is no t8mk entry, and the small image's mask must not be borrowed. The large image
  // therefore decodes fully opaque.
  EXPECT_FALSE(entries[1].mask);
  EXPECT_EQ(IconFileReader::decode(bytes, entries[1]), large);
}

// Solid colours per entry, so the colour read back tells which entry was chosen.
class IcnsChoiceTest : public ::testing::Test {
 protected:
  static constexpr Rgba argb16{255, 0, 0, 255};
  static constexpr Rgba png32{0, 255, 0, 255};
  static constexpr Rgba png64{0, 0, 255, 255};
  static constexpr Rgba png128{255, 255, 0, 255};
  static constexpr Rgba png200{0, 255, 255, 255};
  static constexpr Rgba png256{255, 0, 255, 255};

  // The entries are not sorted by size, so a reader that took the first adequate one in file order
  // would fail. The unknown "zzzz" entry holds a readable 8-pixel PNG, which would win the request
  // for 1 pixel if its type were accepted.
  Bytes file = icnsFile({
      {"TOC ", {0, 0, 0, 1}},
      {"icnV", {0x42, 0, 0, 0}},
      {"ic08", pngOf(solidImage(256, png256))},
      {"ic07", pngOf(solidImage(128, png128))},
      {"ic04", argbData(solidImage(16, argb16))},
      // The type says 256 pixels; the PNG inside has 200, and that is what counts.
      {"ic13", pngOf(solidImage(200, png200))},
      {"icp5", pngOf(solidImage(32, png32))},
      {"zzzz", pngOf(solidImage(8, {1, 1, 1, 255}))},
      {"ic12", pngOf(solidImage(64, png64))},
  });
};

TEST_F(IcnsChoiceTest, TakesTheSmallestEntryLargeEnoughElseTheLargest) {
  struct Case {
    int pixels;
    int side;
    Rgba color;
  };
  // Each side is asked for exactly and then exceeded by one pixel, where the choice must move to
  // the next larger entry. From 129 to 200 the PNG under "ic13" wins, although its type says 256.
  // At 1024 nothing is large enough, so the largest is taken.
  const Case cases[] = {
      {1, 16, argb16},     {16, 16, argb16},   {17, 32, png32},    {32, 32, png32},
      {33, 64, png64},     {64, 64, png64},    {65, 128, png128},  {128, 128, png128},
      {129, 200, png200},  {200, 200, png200}, {201, 256, png256}, {256, 256, png256},
      {1024, 256, png256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixels);
    auto image = readImage(file, c.pixels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.side);
    EXPECT_EQ(image->height, c.side);
    EXPECT_EQ(firstPixel(*image), c.color);
  }
}

TEST_F(IcnsChoiceTest, ListsOnlyImageEntriesWithTheirRealSizes) {
  auto entries = IconFileReader::entries(MemoryIconBytes(file));
  std::vector<std::pair<std::uint32_t, int>> listed;
  for (const IcnsEntry& entry : entries) listed.emplace_back(entry.type, entry.size.width);
  // The order is that of the file, and the sizes are those in the PNG headers, so "ic13" appears
  // with 200.
  EXPECT_EQ(listed, (std::vector<std::pair<std::uint32_t, int>>{{typeCode("ic08"), 256},
                                                                {typeCode("ic07"), 128},
                                                                {typeCode("ic04"), 16},
                                                                {typeCode("ic13"), 200},
                                                                {typeCode("icp5"), 32},
                                                                {typeCode("ic12"), 64}}));
}

TEST_F(IcnsChoiceTest, FallsBackToTheNextEntryWhenTheChosenOneIsCorrupt) {
  // Keep the 128-pixel entry's header intact but break its image data.
  Bytes png128Bytes = pngOf(solidImage(128, png128));
  // Finds the entry by encoding the same image again, which relies on pngOf() giving the same
  // bytes both times. The assertion below catches it if not.
  auto at = std::search(file.begin(), file.end(), png128Bytes.begin(), png128Bytes.end());
  ASSERT_NE(at, file.end());
  // This byte lies ahead of the 12-byte chunk that closes a PNG and far behind the header. The
  // entry is still listed with 128 pixels, and the damage appears only on decoding.
  at[static_cast<std::ptrdiff_t>(png128Bytes.size()) - 20] ^= 0xff;

  // For 100 pixels the order starts with 128 and then 200. The broken first choice has to lead to
  // the next larger entry, not to a smaller one.
  auto image = readImage(file, 100);
  ASSERT_TRUE(image);
  EXPECT_EQ(firstPixel(*image), png200);
}

/// The bytes of a file in memory, with every read made of them recorded.
class RecordingBytes final : public IconFileBytes {
 public:
  // Keeps a view of `bytes`, not a copy, so the file must outlive this object.
  explicit RecordingBytes(const Bytes& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Recorded before the read is tried, so a failed read counts as well.
    reads.push_back({offset, out.size()});
    return bytes_.read(offset, out);
  }
  /// The reads longer than an entry's header and the start of its data.
  std::vector<ByteRange> longReads() const {
    std::vector<ByteRange> found;
    for (const ByteRange& r : reads) {
      // 32 bytes is the most that the walk through the table reads at once: an 8-byte entry header
      // and 24 bytes of data. Anything longer is the loading of an entry's data, provided that
      // data is itself longer than 32 bytes.
      if (r.length > 32) found.push_back(r);
    }
    return found;
  }

  // Mutable because read() is const in the interface.
  mutable std::vector<ByteRange> reads;

 private:
  MemoryIconBytes bytes_;
};

TEST(IconFileReaderTest, ASmallSizeReadsOnlyTheSmallestAdequateEntry) {
  std::vector<testing::IcnsFileEntry> entries;
  for (auto [type, side] : {std::pair{"ic10", 1024},
                            {"ic09", 512},
                            {"ic08", 256},
                            {"ic07", 128},
                            {"icp6", 64},
                            {"icp5", 32},
                            {"icp4", 16}}) {
    entries.push_back({type, pngOf(solidImage(side, {1, 2, 3, 255}))});
  }
  const Bytes file = icnsFile(entries);
  // 20 lies between two sizes and must take 32, while 1 and 1000 take the smallest and the largest
  // entry.
  for (auto [pixels, side] : {std::pair{1, 16}, {20, 32}, {64, 64}, {1000, 1024}}) {
    SCOPED_TRACE(pixels);
    RecordingBytes bytes(file);
    IconBudget budget;
    auto image = IconFileReader::readImage(bytes, pixels, budget);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, side);
    // Walks the table through the same recorder, but those reads are at most 32 bytes long and so
    // do not show up in longReads().
    const auto chosen = IconFileReader::byPreference(IconFileReader::entries(bytes), pixels);
    // Exactly one long read, covering the chosen entry's data: no other entry was loaded, and this
    // one was loaded once.
    EXPECT_EQ(bytes.longReads(), std::vector<ByteRange>{chosen.front().data});
  }
}

TEST(IconFileReaderTest, EntriesPastTheBudgetAreNeverRead) {
  // Four adequate entries that decode to their end and then fail, and a small good one.
  const Bytes broken = testing::brokenInLastRow(pngOf(solidImage(64, {9, 9, 9, 255})));
  // Guards the test's premise: if the broken PNG did decode, the first entry would answer and the
  // counts below would mean nothing.
  ASSERT_FALSE(PngCodec::decode(broken));
  const Bytes small = pngOf(solidImage(16, {1, 2, 3, 255}));
  // For 64 pixels the four broken entries come first, in file order, and the 16-pixel one last.
  const Bytes file = icnsFile(
      {{"ic12", broken}, {"ic12", broken}, {"ic12", broken}, {"ic12", broken}, {"icp4", small}});
  const std::uint64_t plenty = std::uint64_t{1} << 40;
  struct Case {
    const char* name;
    IconBudget budget;
    std::size_t entriesRead;
    bool answered;
    bool exceeded;
  };
  // Two broken entries take 2 * 4096 pixels and the small one 256, so 8448 is just enough and 8447
  // one too few. In the second case the other broken entries are refused, yet the small one after
  // them still fits: a refusal takes nothing from the budget. The last case leaves small.size() -
  // 1 bytes after the first broken entry.
  const Case cases[] = {
      {"room for everything", IconBudget(plenty, plenty), 5, true, false},
      {"room for two broken and the small one", IconBudget(2 * 64 * 64 + 16 * 16, plenty), 3, true,
       true},
      {"room for two broken only", IconBudget(2 * 64 * 64 + 16 * 16 - 1, plenty), 2, false, true},
      {"bytes for one broken only", IconBudget(plenty, broken.size() + small.size() - 1), 1, false,
       true},
  };
  // Copies the case because readImage() draws down the budget, and exceeded() is asked of that
  // same copy afterwards.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    RecordingBytes bytes(file);
    auto image = IconFileReader::readImage(bytes, 64, c.budget);
    EXPECT_EQ(image.has_value(), c.answered);
    if (image) {
      EXPECT_EQ(image->width, 16);
    }
    // Counts the entries loaded, including those that then failed to decode. A refused entry must
    // leave no long read.
    EXPECT_EQ(bytes.longReads().size(), c.entriesRead);
    EXPECT_EQ(c.budget.exceeded(), c.exceeded);
  }

  // A PNG file declaring more pixels than are left is not read past its header.
  const Bytes png = pngOf(solidImage(64, {1, 2, 3, 255}));
  RecordingBytes bytes(png);
  // The image needs 4096 pixels and 4095 are allowed, so the refusal rests on the declared size
  // alone.
  IconBudget budget(64 * 64 - 1, plenty);
  EXPECT_FALSE(IconFileReader::readImage(bytes, 64, budget));
  EXPECT_TRUE(budget.exceeded());
  EXPECT_TRUE(bytes.longReads().empty());
}

TEST(IconFileReaderTest, AReadablePngFileIsOneImageWhateverTheSize) {
  Bytes png = pngOf(solidImage(48, {9, 8, 7, 255}));
  // A single PNG leaves no choice of entry, and the reader does not scale: 48 pixels come back for
  // smaller and larger requests alike.
  for (int pixels : {1, 48, 1024}) {
    auto image = readImage(png, pixels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 48);
  }
}

TEST(IconFileReaderTest, HostileTablesKeepTheEntriesBeforeTheDamage) {
  const Bytes good = pngOf(solidImage(4, {1, 2, 3, 255}));
  // Appends an entry of 12 real bytes, an 8-byte header and 4 of data, so a declared 13 is the
  // first length that runs past the end.
  auto withEntry = [&good](std::uint64_t declaredLength) {
    Bytes file = icnsFile({{"ic07", good}});
    Bytes bad = {'i', 'c', '0', '8'};
    appendBigEndian32(bad, declaredLength);
    bad.insert(bad.end(), {1, 2, 3, 4});
    file.insert(file.end(), bad.begin(), bad.end());
    // Make the header's length cover the damaged entry too.
    Bytes length;
    // Without this the header would still end the table before the added entry, and the bad length
    // would never be looked at.
    appendBigEndian32(length, file.size());
    std::copy(length.begin(), length.end(), file.begin() + 4);
    return file;
  };
  // Changes only the length at offset 4 of the file header; the two entries stay whole.
  auto withHeaderLength = [&good](std::uint64_t length) {
    Bytes file = icnsFile({{"ic07", good}, {"ic08", good}});
    Bytes header;
    appendBigEndian32(header, length);
    std::copy(header.begin(), header.end(), file.begin() + 4);
    return file;
  };
  Bytes twoEntries = icnsFile({{"ic07", good}, {"ic08", good}});
  Bytes notPng = good;
  notPng[1] = 'X';
  Bytes hugePng = good;
  // Byte 16 is the highest byte of the width in a PNG header, so a width of 4 becomes 0x7f000004.
  hugePng[16] = 0x7f;  // width far over the limit

  struct Case {
    const char* name;
    Bytes file;
    std::size_t entries;
  };
  // Damage to the table's structure ends the walk and keeps what came before. An entry that is
  // merely unusable is skipped and the walk goes on, so the good "ic08" behind it is still found.
  // A header length beyond the file is cut to the file's size, which leaves both entries readable.
  const Case cases[] = {
      {"not an icns file", {'i', 'c', 'n', 'x', 0, 0, 0, 8}, 0},
      {"header only", {'i', 'c', 'n', 's', 0, 0, 0, 8}, 0},
      {"header cut short", {'i', 'c', 'n', 's', 0, 0}, 0},
      {"header length below its own size", withHeaderLength(4), 0},
      {"entry length zero", withEntry(0), 1},
      {"entry length below its header", withEntry(7), 1},
      {"entry length past the end", withEntry(13), 1},
      {"entry length at the 32-bit limit", withEntry(0xffffffffu), 1},
      {"entry without data", withEntry(8), 1},
      {"file truncated in the second entry", {twoEntries.begin(), twoEntries.end() - 5}, 1},
      {"header length ends the table early", withHeaderLength(8 + 8 + good.size()), 1},
      {"header length past the end of the file", withHeaderLength(0xffffffffu), 2},
      {"image type holding no image", icnsFile({{"ic07", notPng}, {"ic08", good}}), 1},
      {"PNG with absurd dimensions", icnsFile({{"ic07", hugePng}, {"ic08", good}}), 1},
      {"unknown types", icnsFile({{"abcd", good}, {"ic08", good}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryIconBytes bytes(c.file);
    EXPECT_EQ(IconFileReader::entries(bytes).size(), c.entries);
    IconBudget budget;
    // The listed entries hold the intact 4-pixel PNG, so an image must come out exactly when the
    // list is not empty. It is smaller than the 16 pixels wanted and is reached as the largest
    // there is.
    EXPECT_EQ(IconFileReader::readImage(bytes, 16, budget).has_value(), c.entries > 0);
  }
}

TEST(IconFileReaderTest, EntryCountIsBounded) {
  // One byte of data is enough to be listed, since the RGB coding is not checked before decoding.
  // That keeps the file small while the table holds 1524 entries.
  std::vector<testing::IcnsFileEntry> many(IconFileReader::maxEntries + 500,
                                           testing::IcnsFileEntry{"is32", {0}});
  EXPECT_EQ(IconFileReader::entries(MemoryIconBytes(icnsFile(many))).size(),
            static_cast<std::size_t>(IconFileReader::maxEntries));
}

TEST(IconFileReaderTest, DamagedFilesNeverCrashTheReader) {
  RgbaImage gradient{32, 32, {}};
  for (int i = 0; i < 32 * 32; ++i) {
    gradient.pixels.insert(gradient.pixels.end(),
                           {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 32),
                            static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>(i % 256)});
  }
  // Covers the three codings and a separate mask, so random damage can strike each decoding path
  // as well as the table.
  const Bytes original = icnsFile({
      {"ic04", argbData(solidImage(16, {4, 5, 6, 7}))},
      {"is32", packedPlanes(solidImage(16, {1, 2, 3, 255}), {0, 1, 2})},
      {"s8mk", Bytes(256, 128)},
      {"icp5", pngOf(gradient)},
      {"ic07", pngOf(solidImage(128, {8, 9, 10, 11}))},
  });
  // The seed is fixed, so a failing round comes back with the same damage on the next run.
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = original;
    // A third of the rounds cut the file, to any length from empty to one byte short. The others
    // overwrite 1 to 6 bytes and keep the length.
    if (round % 3 == 0) {
      damaged.resize(random() % damaged.size());
    } else {
      for (int flips = 1 + static_cast<int>(random() % 6); flips > 0; --flips) {
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      }
    }
    // Different sizes put different entries first, so the same damage is met by different
    // decoders.
    for (int pixels : {16, 32, 1024}) {
      auto image = readImage(damaged, pixels);
      // No image is a valid answer to a damaged file. When there is one, its pixel buffer must
      // match its stated size, which callers rely on when indexing.
      if (!image) continue;
      ASSERT_GT(image->width, 0);
      ASSERT_LE(image->width, PngCodec::maxSide);
      ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4);
    }
  }
}

}  // namespace
}  // namespace adapter
