// The drawing role of the adapter's worker is not taken from anything a parent's environment or
// arguments alone can give: such an adapter still answers, and still draws in its worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

// Starts the adapter once per case with a variable or arguments that resemble the worker's role,
// then sends it a ping and an icon request over its standard input. A process that had become a
// worker would answer neither, so the ready line, the pong and a red icon together show that the
// role was not taken and that drawing still works.
TEST(DrawingRoleConversation, AnInheritedVariableOrTheRoleArgumentsAloneStartNoDrawingWorker) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  // Every SVG is drawn in a worker process of the adapter.
  testing::writeFile(root + "/red.svg",
                     "<!DOCTYPE svg [<!ENTITY fill \"#ff0000\">]>"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                     "<rect width=\"10\" height=\"10\" fill=\"&fill;\"/></svg>");
  // The request below asks for "paint", this file's base name. Its icon is an absolute path, so no
  // theme is needed to find it.
  testing::writeDesktopFile(root + "/data/applications/paint.desktop", "Paint",
                            "Icon=" + root + "/red.svg\n");
  // The worker's entry wants exactly two arguments, the second naming its socket's descriptor,
  // open as a Unix stream socket. The variables add no argument, the old role has four, and the
  // last two cases have the right count but no such socket.
  const struct {
    const char* label;
    std::vector<std::string> variables;
    std::vector<std::string> arguments;
  } cases[] = {
      {"an empty variable", {"MAC_ADAPTER_SVG_DRAWING_CHILD="}, {}},
      {"a variable with seconds", {"MAC_ADAPTER_SVG_DRAWING_CHILD=5"}, {}},
      {"the old role arguments without the pipes", {}, {"--svg-drawing-child", "5", "3", "4"}},
      {"the role arguments without the socket", {}, {"--drawing-worker", "3"}},
      {"the role arguments naming standard input", {}, {"--drawing-worker", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ChildProcess::Options options;
    // The data directories point into the temporary directory, so the entry written above is found
    // whatever the machine has installed.
    options.environment = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                           "XDG_DATA_DIRS=" + root + "/system", "DISPLAY="};
    options.environment.insert(options.environment.end(), c.variables.begin(), c.variables.end());
    std::vector<std::string> argv = {MAC_ADAPTER_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    testing::ChildProcess adapter(argv, options);
    adapter.write(testing::commandLine("p", "ping"));
    adapter.write(testing::commandLine("i", "appIcon", R"(,"bundleId":"paint","size":16)"));
    // One ready line, then one reply for each of the two commands, in the order sent.
    const auto lines = adapter.readLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(testing::isReadyLine(lines[0])) << lines[0];
    EXPECT_EQ(lines[1], testing::pong("p"));
    const JSONValue icon = JSONValue::parse(lines[2]).value_or(JSONValue());
    const JSONValue* value = icon["value"];
    ASSERT_TRUE(value != nullptr && (*value)["pngBase64"] != nullptr) << lines[2];
    const auto png = testing::base64Decode(*(*value)["pngBase64"]->stringValue()).value_or("");
    const auto image = PngCodec::decode(testing::bytesOf(png));
    ASSERT_TRUE(image);
    // (8, 8) is the middle of the 16-pixel icon, and its red comes from the entity in the file.
    EXPECT_EQ(testing::pixelAt(*image, 8, 8), (testing::Rgba{255, 0, 0, 255}));
    adapter.closeStdin();
    // Status 0 alone would prove little, since a worker whose socket closes also exits with 0; the
    // replies above tell the two apart.
    EXPECT_EQ(adapter.waitForExit().status, 0);
  }
}

}  // namespace
}  // namespace adapter
