// BundleInfo: what a bundle's Info.plist declares, read with libplist (XML or binary).
#include "mac_adapter/platform/linux/bundles/bundle_info.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/bundles/binary_plist_strings.h"
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// Real Info.plists are a few kilobytes; these bound what a hostile one can cost.
constexpr off_t maxPlistBytes = 1024 * 1024;
// Applied to the raw bytes before libplist builds a tree, so a document nested deeper than this
// never reaches its parser.
constexpr int maxPlistNesting = 64;

// Frees a whole tree through its root. Nodes reached from that root are borrowed and are valid
// only while the root's owner lives.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Only A to Z are folded, independent of locale; other bytes must match exactly. Lengths are
// compared first, so the loop can index both views.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A null node and a node of another type both give nothing, so the result of dictItem can be
// passed in unchecked.
std::optional<std::string> stringValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::nullopt;
  // The view points into the node and takes the library's length, so a NUL inside the text does
  // not end it here. The returned string is a copy that outlives the tree.
  std::string_view view(text, static_cast<std::size_t>(length));
  if (!UnicodeText::isValidUTF8(view)) return std::nullopt;
  return std::string(view);
}

// Launch Services reads these flags loosely: a boolean, a number, or the text YES/true/1.
bool flagValue(plist_t node) {
  if (node == nullptr) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0;
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return value != 0;
    }
    case PLIST_STRING: {
      // Text is matched whole: "Yes" and "1" are true, while "2" and " yes" are false, although
      // the number 2 is true.
      auto text = stringValue(node);
      return text && (equalsIgnoringASCIICase(*text, "yes") ||
                      equalsIgnoringASCIICase(*text, "true") || *text == "1");
    }
    default:
      return false;
  }
}

// The returned node still belongs to `dict` and must not be freed. Null stands for a missing key
// as well as for a parent that is no dictionary, so lookups can be chained.
plist_t dictItem(plist_t dict, const char* key) {
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

template <typename Body>
void forEachArrayItem(plist_t array, Body body) {
  // A key that is absent or holds another type counts as an empty array: `body` is not called.
  if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return;
  const std::uint32_t count = plist_array_get_size(array);
  for (std::uint32_t i = 0; i < count; ++i) body(plist_array_get_item(array, i));
}

// Appends the text items of `dict[key]`, an array of strings, to `out`.
void appendStrings(plist_t dict, const char* key, std::vector<std::string>& out) {
  forEachArrayItem(dictItem(dict, key), [&](plist_t item) {
    // Items that are not valid text are skipped and the rest keep their order: "http", 5, "https"
    // appends "http" and "https".
    if (auto text = stringValue(item)) out.push_back(std::move(*text));
  });
}

std::optional<std::string> readFile(const std::string& path) {
  return readSmallFile(path, static_cast<std::size_t>(maxPlistBytes));
}

}  // namespace

std::string BundleInfo::plistPath(const std::string& bundlePath) {
  const std::string contents = bundlePath + "/Contents";
  struct stat status {};
  // Only a bundle with no Contents at all is a wrapper: one with a Contents folder that holds
  // no plist stays an ordinary bundle that declares nothing.
  if (lstat(contents.c_str(), &status) != 0 && errno == ENOENT) {
    std::string wrapped = bundlePath + "/";
    wrapped += wrappedBundleLink;
    if (stat(wrapped.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      return wrapped + "/Info.plist";
    }
  }
  return contents + "/Info.plist";
}

BundleInfo BundleInfo::read(const std::string& bundlePath) {
  return readPlist(plistPath(bundlePath));
}

BundleInfo BundleInfo::readPlist(const std::string& plistPath) {
  auto bytes = readFile(plistPath);
  return bytes ? parse(*bytes) : BundleInfo{};
}

BundleInfo BundleInfo::parse(std::string_view bytes) {
  BundleInfo info;
  // Repeated here because callers can pass bytes that did not come through readFile. The bound
  // also keeps the size within the 32 bits that plist_from_memory takes.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(maxPlistBytes)) return info;
  if (!plistNestingWithin(bytes, maxPlistNesting)) return info;
  // The XML reader expects a terminated buffer, which a string_view does not promise.
  const std::string owned(bytes);
  plist_t raw = nullptr;
  plist_from_memory(owned.c_str(), static_cast<std::uint32_t>(owned.size()), &raw);
  // Takes ownership before the root's type is checked, so the early return for a root that is no
  // dictionary still frees the tree.
  const PlistPtr root(raw);
  if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT) return info;

  info.bundleIdentifier = stringValue(dictItem(raw, "CFBundleIdentifier"));
  // An identifier holding a NUL is none: cut at the NUL, two bundles could share it. The
  // library cuts some strings there (so the cut one, or a key cut to this one, may be all
  // that is seen) and keeps others whole.
  if (info.bundleIdentifier) {
    // Scans the original bytes, since the parsed tree no longer shows where a string was cut. A
    // match drops the identifier whichever key the cut string belonged to.
    const auto cut = binaryPlistStringsCutAtNul(bytes);
    if (info.bundleIdentifier->find('\0') != std::string::npos ||
        cut.contains(*info.bundleIdentifier) || cut.contains("CFBundleIdentifier")) {
      info.bundleIdentifier.reset();
    }
  }
  info.name = stringValue(dictItem(raw, "CFBundleName"));
  info.displayName = stringValue(dictItem(raw, "CFBundleDisplayName"));
  info.iconFile = stringValue(dictItem(raw, "CFBundleIconFile"));
  info.uiElement = flagValue(dictItem(raw, "LSUIElement"));
  info.backgroundOnly = flagValue(dictItem(raw, "LSBackgroundOnly"));
  // Schemes of all URL types land in one flat list, duplicates included; which entry declared a
  // scheme is not kept.
  forEachArrayItem(dictItem(raw, "CFBundleURLTypes"), [&](plist_t urlType) {
    appendStrings(urlType, "CFBundleURLSchemes", info.urlSchemes);
  });
  forEachArrayItem(dictItem(raw, "CFBundleDocumentTypes"), [&](plist_t documentType) {
    appendStrings(documentType, "LSItemContentTypes", info.contentTypes);
    appendStrings(documentType, "CFBundleTypeExtensions", info.extensions);
  });
  return info;
}

ActivationPolicy BundleInfo::activationPolicy() const {
  // Tested first, so a bundle that sets both flags is prohibited, not accessory.
  if (backgroundOnly) return ActivationPolicy::prohibited;
  if (uiElement) return ActivationPolicy::accessory;
  return ActivationPolicy::regular;
}

bool BundleInfo::declaresURLScheme(std::string_view scheme) const {
  for (const auto& declared : urlSchemes) {
    // The whole scheme must match, without its colon: "HTTPS" matches "https", but "https:" does
    // not.
    if (equalsIgnoringASCIICase(declared, scheme)) return true;
  }
  return false;
}

bool BundleInfo::declaresHTML() const {
  for (const auto& type : contentTypes) {
    // Compared exactly, unlike the extensions below, where case is ignored but a leading dot, as
    // in ".html", prevents a match.
    if (type == "public.html") return true;
  }
  for (const auto& extension : extensions) {
    if (equalsIgnoringASCIICase(extension, "html") || equalsIgnoringASCIICase(extension, "htm")) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> BundleInfo::iconFilePath(std::string_view bundlePath) const {
  if (!iconFile || iconFile->empty()) return std::nullopt;
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is used. With
  // one, only the last component counts: the dot in "v1.2/App" is no extension.
  const std::string_view file = std::string_view(*iconFile).substr(iconFile->rfind('/') + 1);
  const auto dot = file.rfind('.');
  // The dot needs text on both sides: "App.png" stays as it is, while "App", ".App" and "App." all
  // get ".icns" added.
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && dot + 1 < file.size();
  std::string path(bundlePath);
  path += "/Contents/Resources/";
  path += *iconFile;
  if (!hasExtension) path += ".icns";
  return path;
}

}  // namespace adapter
