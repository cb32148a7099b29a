// Bundle layouts: Info.plists in both formats, bundles and programs to run from them.
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace adapter::BundleLayout {

// Builds plist text, bundle directories and runnable programs for tests and benchmarks. Dictionary
// bodies are pasted into the XML unescaped, so callers supply well-formed key and value markup.
// The bundle makers wrap that text and write it to disk, passing it through libplist first when
// the binary form is asked for. Programs are separate: one has to be installed at a path before it
// can be run from there.
std::string infoPlistXML(std::string_view dictBody) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  xml += dictBody;
  xml += "\n</dict>\n</plist>\n";
  return xml;
}

std::string binaryPlistFromXML(std::string_view xml) {
  // A string_view need not end in a NUL, so the C parser gets an owned copy.
  const std::string owned(xml);
  plist_t root = nullptr;
  plist_from_xml(owned.c_str(), static_cast<std::uint32_t>(owned.size()), &root);
  if (root == nullptr) throw std::runtime_error("not an XML plist");
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  // The tree is freed before the result is checked, so the throw below doesn't leak it.
  plist_free(root);
  if (bytes == nullptr) throw std::runtime_error("plist_to_bin failed");
  std::string binary(bytes, length);
  // libplist allocated the buffer, so it is released through libplist once the bytes are copied.
  plist_to_bin_free(bytes);
  return binary;
}

std::string makeBundle(const std::string& parent, const std::string& name,
                       std::string_view dictBody, PlistFormat format) {
  const std::string bundle = parent + "/" + name;
  const std::string xml = infoPlistXML(dictBody);
  // Both formats start from the same XML. A body that yields no plist throws before anything is
  // written for binary, but is written as it stands for XML.
  writeFile(bundle + "/Contents/Info.plist",
            format == PlistFormat::xml ? xml : binaryPlistFromXML(xml));
  return bundle;
}

std::string makeWrappedBundle(const std::string& parent, const std::string& name,
                              std::string_view dictBody) {
  const std::string wrapper = parent + "/" + name;
  writeFile(wrapper + "/Wrapper/" + name + "/Info.plist", infoPlistXML(dictBody));
  // The target resolves from the link's own directory, so the wrapper can be moved whole. The link
  // comes after the write because its parent directory must exist; an existing link makes this
  // throw.
  std::filesystem::create_directory_symlink("Wrapper/" + name, wrapper + "/WrappedBundle");
  return wrapper;
}

void installSleeper(const std::string& path) {
  makeDirectories(std::filesystem::path(path).parent_path().string());
  std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
  // Replaces the copied mode with exactly 0700.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::string benchmarkInfoPlist(int index, bool withIcon) {
  std::string body = "<key>CFBundleIdentifier</key><string>org.bench.app" + std::to_string(index) +
                     "</string><key>CFBundleName</key><string>App " + std::to_string(index) +
                     "</string>";
  // Index 20 gets both the URL schemes and the HTML document type, 21 the schemes alone, 22
  // neither.
  if (index % 10 == 0 || index % 10 == 1) {
    body +=
        "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
        "<array><string>http</string><string>https</string></array></dict></array>";
  }
  if (index % 10 == 0) {
    body +=
        "<key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key>"
        "<array><string>public.html</string></array></dict></array>";
  }
  if (withIcon) body += "<key>CFBundleIconFile</key><string>AppIcon</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + body +
         "</dict>\n</plist>\n";
}

testing::ChildProcess runSleeper(const std::string& path, std::optional<uid_t> asUser) {
  testing::ChildProcess::Options options;
  options.asUser = asUser;
  // sleep counts in seconds, so an unkilled child still ends by itself.
  return testing::ChildProcess({path, "600"}, options);
}

}  // namespace adapter::BundleLayout
