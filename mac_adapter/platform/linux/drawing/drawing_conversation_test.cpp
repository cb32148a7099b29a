// A hostile image held by its drawing process costs only its own answer: a ping and another
// application's icon sent after it are answered first, and it answers as the generic icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/generic_icon.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

/// The image of an appIcon answer; nothing when it holds none.
std::optional<RgbaImage> iconOf(const std::string& line) {
  const JSONValue answer = JSONValue::parse(line).value_or(JSONValue());
  const JSONValue* value = answer["value"];
  if (value == nullptr || (*value)["pngBase64"] == nullptr) return std::nullopt;
  const auto png = testing::base64Decode(*(*value)["pngBase64"]->stringValue()).value_or("");
  return PngCodec::decode(testing::bytesOf(png));
}

TEST(DrawingConversation, AnImagePastItsLimitsHoldsUpOnlyItsOwnAnswer) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  // gdk-pixbuf makes a pass over the screen for every frame: seconds of processor time.
  testing::writeFile(root + "/frames.gif", testing::textOf(testing::gifOfEmptyFrames(150000)));
  testing::writeFile(root + "/red.svg",
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                     "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>");
  testing::writeDesktopFile(root + "/data/applications/frames.desktop", "Frames",
                            "Icon=" + root + "/frames.gif\n");
  testing::writeDesktopFile(root + "/data/applications/paint.desktop", "Paint",
                            "Icon=" + root + "/red.svg\n");
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system", "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_TRUE(testing::isReadyLine(adapter.readLines(1).at(0)));
  // Paint's icon once, so that both drawings start from a warm process.
  adapter.write(testing::commandLine("warm", "appIcon", R"(,"bundleId":"paint","size":8)"));
  ASSERT_EQ(testing::idOf(adapter.readLines(1).at(0)), "warm");

  adapter.write(testing::commandLine("frames", "appIcon", R"(,"bundleId":"frames","size":32)"));
  adapter.write(testing::commandLine("p", "ping"));
  adapter.write(testing::commandLine("paint", "appIcon", R"(,"bundleId":"paint","size":16)"));
  const auto lines = adapter.readLines(3, std::chrono::seconds(60));
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(testing::idOf(lines[2]), "frames") << "the others are answered while it is decoded";
  EXPECT_TRUE(lines[0] == testing::pong("p") || lines[1] == testing::pong("p"));
  const std::string& paintLine = testing::idOf(lines[0]) == "paint" ? lines[0] : lines[1];
  ASSERT_EQ(testing::idOf(paintLine), "paint");
  const auto paint = iconOf(paintLine);
  ASSERT_TRUE(paint);
  EXPECT_EQ(testing::pixelAt(*paint, 8, 8), (testing::Rgba{255, 0, 0, 255}));
  const auto frames = iconOf(lines[2]);
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->pixels, GenericIcon::render(32).pixels);

  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(exit.out.empty()) << "nothing but protocol lines: " << exit.out;
  EXPECT_NE(testing::adapterDiagnostics(exit.err).find("past its processor limit"),
            std::string::npos)
      << exit.err;
}

}  // namespace
}  // namespace adapter
