// Conversations with the built executable on a real Mac: what the adapter reports agrees
// with what the system's own tools and AppKit say.
#import <AppKit/AppKit.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;

const std::string adapterBinary = MAC_ADAPTER_BINARY;

/// What `command` prints on standard output, without the final line feed.
std::string outputOf(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

/// The first line of a fresh adapter's output, read while its input is still open.
std::string readyLine() {
  ChildProcess child({adapterBinary});
  auto lines = child.readLines(1);
  return lines.empty() ? "" : lines[0];
}

/// The value of the answer to `command`, sent to a fresh adapter whose standard input stays
/// open until the answer is in (a slow listing would otherwise meet the exit deadline).
/// Events before the answer are skipped.
JSONValue valueOf(const std::string& command) {
  ChildProcess child({adapterBinary});
  child.write(R"({"type":"command","id":"mac",)" + command + "}\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto lines = child.readLines(1, std::chrono::seconds(60));
    if (lines.empty()) break;
    auto message = JSONValue::parse(lines[0]);
    if (!message || !(*message)["id"]) continue;
    EXPECT_TRUE((*message)["ok"] && (*message)["ok"]->boolValue() == true) << lines[0];
    return (*message)["value"] ? *(*message)["value"] : JSONValue();
  }
  ADD_FAILURE() << "no answer to " << command;
  return JSONValue();
}

std::string text(const JSONValue* value) {
  return value && value->stringValue() ? std::string(*value->stringValue()) : "<not text>";
}

TEST(MacConversation, TheReadyLineCarriesTheSystemVersion) {
  // sw_vers leaves out a patch number of 0 ("15.0"); the ready line always has three.
  std::string version = outputOf("sw_vers -productVersion");
  ASSERT_FALSE(version.empty());
  if (std::count(version.begin(), version.end(), '.') == 1) version += ".0";
  EXPECT_EQ(readyLine(),
            R"({"os":"macos","osVersion":")" + version + R"(","protocol":1,"type":"ready"})");
}

TEST(MacConversation, TheMachineIdIsTheRegistrysPlatformUUID) {
  const std::string registry = outputOf("ioreg -rd1 -c IOPlatformExpertDevice");
  const std::string key = "\"IOPlatformUUID\" = \"";
  const auto at = registry.find(key);
  ASSERT_NE(at, std::string::npos) << registry;
  const auto begin = at + key.size();
  const std::string uuid = registry.substr(begin, registry.find('"', begin) - begin);
  ASSERT_FALSE(uuid.empty());
  EXPECT_EQ(text(valueOf(R"("command":"machineId")")["machineId"]), uuid);
}

TEST(MacConversation, TheApplicationListHoldsFinderAndNoIdentifierTwice) {
  const JSONValue value = valueOf(R"("command":"listApps")");
  const JSONValue::Array* apps = value["apps"] ? value["apps"]->arrayValue() : nullptr;
  ASSERT_NE(apps, nullptr);
  std::multiset<std::string> identifiers;
  for (const auto& app : *apps) identifiers.insert(text(app["bundleId"]));
  EXPECT_EQ(identifiers.count("com.apple.finder"), 1u);
  EXPECT_EQ(std::set<std::string>(identifiers.begin(), identifiers.end()).size(),
            identifiers.size())
      << "an identifier is listed twice";
}

TEST(MacConversation, FindersIconAt64IsA64By64RGBAPNG) {
  const JSONValue value = valueOf(R"("command":"appIcon","bundleId":"com.apple.finder","size":64)");
  const std::string base64 = text(value["pngBase64"]);
  NSData* png =
      [[NSData alloc] initWithBase64EncodedString:[NSString stringWithUTF8String:base64.c_str()]
                                          options:0];
  ASSERT_TRUE(png != nil) << "not Base64: " << base64.substr(0, 80);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ASSERT_GE(png.length, sizeof signature);
  EXPECT_EQ(std::memcmp(png.bytes, signature, sizeof signature), 0) << "not a PNG file";
  NSBitmapImageRep* decoded = [NSBitmapImageRep imageRepWithData:png];
  ASSERT_TRUE(decoded != nil) << "AppKit cannot decode it";
  EXPECT_EQ(decoded.pixelsWide, 64);
  EXPECT_EQ(decoded.pixelsHigh, 64);
  EXPECT_EQ(decoded.bitsPerSample, 8);
  EXPECT_EQ(decoded.samplesPerPixel, 4);
  EXPECT_TRUE(decoded.hasAlpha);
}

TEST(MacConversation, FrontmostAnswersTheApplicationInFront) {
  const JSONValue value = valueOf(R"("command":"frontmost")");
  ASSERT_NE(value.objectValue(), nullptr) << "no application is in front";
  EXPECT_EQ(text(value["type"]), "frontmost");
  ASSERT_TRUE(value["pid"] && value["pid"]->intValue());
  EXPECT_GT(*value["pid"]->intValue(), 0);
  ASSERT_TRUE(value["atMs"] && value["atMs"]->intValue());
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LE(std::abs(*value["atMs"]->intValue() - now), 60'000);
}

TEST(MacConversation, ExchangeSwapsTwoBundlesWholeAndBack) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mac-exchange-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto contents = [&](const std::string& app) { return dir / (app + ".app/Contents"); };
  for (const std::string app : {"Old", "New"}) {
    fs::create_directories(contents(app) / "MacOS");
    std::ofstream(contents(app) / "Info.plist") << app;
    std::ofstream(contents(app) / "MacOS" / "tool") << app;
  }
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto exchange = [&] {
    ChildProcess child(
        {adapterBinary, "exchange", contents("Old").string(), contents("New").string()});
    return child.waitForExit();
  };

  auto exit = exchange();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "exchanged\n") << exit.err;
  EXPECT_EQ(read(contents("Old") / "Info.plist"), "New");
  EXPECT_EQ(read(contents("Old") / "MacOS" / "tool"), "New");
  EXPECT_EQ(read(contents("New") / "MacOS" / "tool"), "Old");

  exit = exchange();
  EXPECT_EQ(exit.out, "exchanged\n") << exit.err;
  EXPECT_EQ(read(contents("Old") / "MacOS" / "tool"), "Old");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace adapter
