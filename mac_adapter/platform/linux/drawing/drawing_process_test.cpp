// Tests of DrawingProcess and its workers: their limits, drawings as this process would draw
// them, hostile files ended at their limits, and workers replaced when they retire.
#include "mac_adapter/platform/linux/drawing/drawing_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "mac_adapter/platform/linux/drawing/drawing_worker.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;

// Sends documents to real worker processes and judges them by the returned pixels, the outcome's
// flags and the process ids from workers(). The workers outlive a single drawing, so a test that
// compares ids first draws something and takes its list after that. Calls expected to succeed pass
// 60 seconds or more in place of the default deadline, so that a slow machine does not fail them.
// The views made here do not own their text, which must outlive the call.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string redSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
// The fill is named only through an entity, so the square comes out red only if the entity is
// expanded. The declaration is also what makes the worker set its retiring flag.
const std::string entityRedSquare =
    "<!DOCTYPE svg [<!ENTITY fill \"#ff0000\">]>"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\" fill=\"&fill;\"/></svg>";
/// Sixty octaves of noise: far more processor time than a drawing may take.
const std::string noise =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
    "<filter id=\"f\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"60\"/></filter>"
    "<rect width=\"100\" height=\"100\" filter=\"url(#f)\"/></svg>";

// The match is exact, so callers probe the middle of a square, away from edges that scaling or
// blurring may soften.
bool redAt(const RgbaImage& image, int x, int y) {
  return testing::pixelAt(image, x, y) == testing::Rgba{255, 0, 0, 255};
}

TEST(DrawingProcessTest, AWorkerDumpsNoCoreAndIsHeldToItsProcessorTimeAndAddressSpace) {
  // Read before the fork: the child inherits this limit, and limitWorker() leaves it alone when
  // addressSpaceLimited is false.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  // The limits are set in a child because a lowered hard limit cannot be raised again without
  // privilege, and would bind the rest of the test program.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls after fork in a process with threads.
    DrawingWorker::limitWorker();
    rlimit core{};
    rlimit processor{};
    rlimit space{};
    bool read = ::getrlimit(RLIMIT_CORE, &core) == 0 && ::getrlimit(RLIMIT_AS, &space) == 0;
    // Checked before limitNextDrawing(), which moves the soft limit away from the lifetime value.
    const bool lifetime = ::getrlimit(RLIMIT_CPU, &processor) == 0 &&
                          processor.rlim_cur == DrawingWorker::lifetimeProcessorSeconds &&
                          processor.rlim_max == DrawingWorker::lifetimeProcessorSeconds;
    // The time used is rounded up to a whole second before the 3 is added: exactly 0 used gives 3,
    // while 0.002 gives 1 + 3 = 4.
    DrawingWorker::limitNextDrawing(3);
    // The child has used less than a second: its next drawing ends it at 3 or 4 seconds.
    read = read && ::getrlimit(RLIMIT_CPU, &processor) == 0;
    const rlim_t expectedSpace =
        DrawingWorker::addressSpaceLimited ? DrawingWorker::addressSpaceBytes : before.rlim_cur;
    const bool limited = read && lifetime && core.rlim_cur == 0 && core.rlim_max == 0 &&
                         processor.rlim_cur >= 3 && processor.rlim_cur <= 4 &&
                         processor.rlim_max == DrawingWorker::lifetimeProcessorSeconds &&
                         space.rlim_cur == expectedSpace;
    ::_exit(limited ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal fails here too, since WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DrawingProcessTest, DrawsABlurredDocumentOfTheLargestSideWithinItsLimits) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
      "<filter id=\"b\"><feGaussianBlur stdDeviation=\"2\"/></filter>"
      "<rect width=\"10\" height=\"10\" fill=\"#ff0000\" filter=\"url(#b)\"/></svg>";
  // The largest side takes more processor time than an icon is given, not more memory.
  const auto outcome = DrawingProcess::drawSvg(bytes(svg), PngCodec::maxSide, 120s, 60);
  ASSERT_TRUE(outcome.image);
  EXPECT_EQ(outcome.image->width, PngCodec::maxSide);
  EXPECT_TRUE(redAt(*outcome.image, PngCodec::maxSide / 2, PngCodec::maxSide / 2));
}

TEST(DrawingProcessTest, AWorkerThatDrewEntitiesIsReplacedAndOneThatDidNotIsKept) {
  auto first = DrawingProcess::drawSvg(bytes(redSquare), 12, 60s);
  ASSERT_TRUE(first.image);
  EXPECT_TRUE(redAt(*first.image, 6, 6));
  // workers() lists ids in increasing order, so two lists are equal exactly when the same workers
  // are alive.
  const std::vector<pid_t> warm = DrawingProcess::workers();
  ASSERT_FALSE(warm.empty());
  ASSERT_TRUE(DrawingProcess::drawSvg(bytes(redSquare), 12, 60s).image);
  EXPECT_EQ(DrawingProcess::workers(), warm) << "plain drawings keep their worker";

  const auto entities = DrawingProcess::drawSvg(bytes(entityRedSquare), 12, 60s);
  ASSERT_TRUE(entities.image);
  EXPECT_TRUE(redAt(*entities.image, 6, 6)) << "entities are expanded";
  const std::vector<pid_t> after = DrawingProcess::workers();
  EXPECT_EQ(after.size(), warm.size()) << "a warm worker took the retired one's place";
  EXPECT_NE(after, warm);
  for (pid_t pid : warm) {
    // Only ids gone from the second list are probed; a spare that stayed alive is passed over.
    if (std::find(after.begin(), after.end(), pid) == after.end()) {
      // Signal 0 only asks whether the process exists. An ended child that has not been waited for
      // still exists, so this needs the worker to be reaped as well as ended.
      EXPECT_NE(::kill(pid, 0), 0) << "the retired worker ended";
    }
  }
}

TEST(DrawingProcessTest, AWorkerIsReplacedAfterItsShareOfDrawings) {
  ASSERT_TRUE(DrawingProcess::drawSvg(bytes(redSquare), 4, 60s).image);
  const std::vector<pid_t> warm = DrawingProcess::workers();
  bool replaced = false;
  // One worker answers drawings made one after another; it has drawn fewer than its share.
  for (int i = 0; i <= DrawingProcess::drawingsPerWorker && !replaced; ++i) {
    ASSERT_TRUE(DrawingProcess::drawSvg(bytes(redSquare), 4, 60s).image);
    replaced = DrawingProcess::workers() != warm;
  }
  EXPECT_TRUE(replaced);
}

TEST(DrawingProcessTest, ADrawingPastItsLimitsEndsItsWorkerAndTheNextIsDrawn) {
  // Past the processor limit: the file's own cost, not a passing one.
  const auto held = DrawingProcess::drawSvg(bytes(noise), 1024, 120s);
  EXPECT_FALSE(held.image);
  EXPECT_FALSE(held.passing);
  // Past the deadline: the worker is killed, and asking again may draw it.
  const auto late = DrawingProcess::drawSvg(bytes(noise), 1024, 200ms);
  EXPECT_FALSE(late.image);
  EXPECT_TRUE(late.passing);
  // Neither of the two workers used above can answer this one, as both were ended.
  const auto next = DrawingProcess::drawSvg(bytes(redSquare), 12, 60s);
  ASSERT_TRUE(next.image);
  EXPECT_TRUE(redAt(*next.image, 6, 6));
}

TEST(DrawingProcessTest, AnotherDrawingIsAnsweredWhileOneIsHeld) {
  // With maxWorkers at 2, the noise holds one worker and the squares, asked for one after another,
  // need only the other.
  std::thread held([] { EXPECT_FALSE(DrawingProcess::drawSvg(bytes(noise), 1024, 120s).image); });
  for (int i = 0; i < 5; ++i) {
    const auto drawn = DrawingProcess::drawSvg(bytes(redSquare), 12, 60s);
    ASSERT_TRUE(drawn.image);
    EXPECT_TRUE(redAt(*drawn.image, 6, 6));
  }
  held.join();
}

TEST(DrawingProcessTest, ADecodingIsChargedToTheBudgetAsInThisProcess) {
  // The header reads 2 wide, 1 high, 2 colours, 1 character per pixel, so the row "r." is one red
  // pixel and then one transparent one.
  const std::string xpm =
      "/* XPM */\nstatic char *icon[] = {\n\"2 1 2 1\",\n\"r c #FF0000\",\n\". c None\",\n"
      "\"r.\"\n};\n";
  IconBudget budget(100, 1000);
  const auto decoded = DrawingProcess::decodeImage(bytes(xpm), budget, 60s);
  ASSERT_TRUE(decoded.image);
  EXPECT_EQ(decoded.image->width, 2);
  EXPECT_TRUE(redAt(*decoded.image, 0, 0));
  EXPECT_EQ(testing::pixelAt(*decoded.image, 1, 0), (testing::Rgba{0, 0, 0, 0}));
  // The 2 x 1 image costs 2 of the 100 pixels, and the whole file's length is taken from the
  // bytes.
  EXPECT_EQ(budget.pixelsLeft(), 98u);
  EXPECT_EQ(budget.bytesLeft(), 1000u - xpm.size());
  EXPECT_FALSE(budget.exceeded());

  // One pixel is allowed and the image has two. The refusal happens in the worker and must still
  // show in the caller's own budget.
  IconBudget small(1, 1000);
  EXPECT_FALSE(DrawingProcess::decodeImage(bytes(xpm), small, 60s).image);
  EXPECT_TRUE(small.exceeded());
}

TEST(DrawingProcessTest, AGifOfManyEmptyFramesEndsAtItsProcessorLimit) {
  const testing::Bytes gif = testing::gifOfEmptyFrames(150000);
  // 4 << 20 is 4,194,304, the same as maxFileBytes, so the file is not turned away for its size
  // and the failure below comes from decoding it.
  ASSERT_LE(gif.size(), std::size_t{4} << 20);
  IconBudget budget;
  const auto decoded = DrawingProcess::decodeImage(gif, budget, 120s);
  EXPECT_FALSE(decoded.image);
  EXPECT_FALSE(decoded.passing);
  // A fresh budget, so that nothing charged for the first file can refuse this one.
  IconBudget again;
  EXPECT_TRUE(DrawingProcess::decodeImage(testing::gifOfEmptyFrames(1), again, 60s).image)
      << "a worker took its place";
}

}  // namespace
}  // namespace adapter
