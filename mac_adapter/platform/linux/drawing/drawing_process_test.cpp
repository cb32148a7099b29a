// Tests of SvgDrawingProcess: the child's limits, and the largest drawing fits them.
#include "mac_adapter/platform/linux/drawing/drawing_process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace adapter {
namespace {

TEST(SvgDrawingProcessTest, TheChildDumpsNoCoreAndIsHeldToItsProcessorTimeAndAddressSpace) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls after fork in a process with threads.
    SvgDrawingProcess::limitDrawingChild(3);
    rlimit core{};
    rlimit processor{};
    rlimit space{};
    const bool read = ::getrlimit(RLIMIT_CORE, &core) == 0 &&
                      ::getrlimit(RLIMIT_CPU, &processor) == 0 &&
                      ::getrlimit(RLIMIT_AS, &space) == 0;
    const rlim_t expectedSpace = SvgDrawingProcess::childAddressSpaceLimited
                                     ? SvgDrawingProcess::childAddressSpaceBytes
                                     : before.rlim_cur;
    const bool limited = read && core.rlim_cur == 0 && core.rlim_max == 0 &&
                         processor.rlim_cur == 3 && processor.rlim_max == 4 &&
                         space.rlim_cur == expectedSpace;
    ::_exit(limited ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SvgDrawingProcessTest, DrawsABlurredDocumentOfTheLargestSideWithinItsLimits) {
  const std::string svg =
      "<!DOCTYPE svg [<!ENTITY fill \"#ff0000\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
      "<filter id=\"b\"><feGaussianBlur stdDeviation=\"2\"/></filter>"
      "<rect width=\"10\" height=\"10\" fill=\"&fill;\" filter=\"url(#b)\"/></svg>";
  const auto outcome = SvgDrawingProcess::draw(
      std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()), PngCodec::maxSide,
      std::chrono::seconds(60), std::chrono::seconds(120));
  ASSERT_TRUE(outcome.image);
  EXPECT_EQ(outcome.image->width, PngCodec::maxSide);
  const std::size_t centre = (static_cast<std::size_t>(PngCodec::maxSide / 2) * PngCodec::maxSide +
                              PngCodec::maxSide / 2) *
                             4;
  EXPECT_EQ(outcome.image->pixels[centre], 255);
  EXPECT_EQ(outcome.image->pixels[centre + 3], 255);
}

}  // namespace
}  // namespace adapter
