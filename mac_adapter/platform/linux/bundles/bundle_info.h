// BundleInfo: what a bundle's Info.plist declares, read with libplist (XML or binary).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/workspace.h"

namespace adapter {

/// The keys of one Info.plist that the workspace uses. Every field is absent or empty when
/// the plist does not declare it, declares it with another type, or holds text that is not
/// valid UTF-8.
struct BundleInfo {
  std::optional<std::string> bundleIdentifier;  // CFBundleIdentifier
  std::optional<std::string> name;              // CFBundleName
  std::optional<std::string> displayName;       // CFBundleDisplayName
  std::optional<std::string> iconFile;          // CFBundleIconFile
  bool uiElement = false;                       // LSUIElement
  bool backgroundOnly = false;                  // LSBackgroundOnly
  /// Every CFBundleURLTypes[].CFBundleURLSchemes[] entry, in plist order.
  std::vector<std::string> urlSchemes;
  /// Every CFBundleDocumentTypes[].LSItemContentTypes[] entry, in plist order.
  std::vector<std::string> contentTypes;
  /// Every CFBundleDocumentTypes[].CFBundleTypeExtensions[] entry, in plist order.
  std::vector<std::string> extensions;

  bool operator==(const BundleInfo&) const = default;

  /// The link by which a wrapper bundle (an iPhone or iPad application on a Mac:
  /// `Foo.app/WrappedBundle` -> `Wrapper/Foo.app`) names the bundle it wraps.
  static constexpr std::string_view wrappedBundleLink = "WrappedBundle";

  /// Where the bundle directory `bundlePath` declares itself: `Contents/Info.plist`; for a
  /// bundle with no `Contents` whose `WrappedBundle` leads to a directory, the Info.plist at
  /// the root of that wrapped bundle (iOS bundles have no Contents folder).
  static std::string plistPath(const std::string& bundlePath);
  /// The Info.plist of the bundle directory `bundlePath` (at plistPath). A missing,
  /// unreadable or malformed plist gives an empty BundleInfo; this never fails.
  static BundleInfo read(const std::string& bundlePath);
  /// The plist file at `plistPath`, as read() reads it.
  static BundleInfo readPlist(const std::string& plistPath);
  /// The keys of the plist held in `bytes` (XML or binary); empty when it is malformed
  /// or its root is not a dictionary.
  static BundleInfo parse(std::string_view bytes);

  /// Prohibited when LSBackgroundOnly is set, else accessory when LSUIElement is set, else
  /// regular.
  ActivationPolicy activationPolicy() const;
  /// Whether `scheme` is among the URL schemes, ignoring ASCII case.
  bool declaresURLScheme(std::string_view scheme) const;
  /// Whether the bundle can open HTML documents: the content type "public.html", or the
  /// extension "html" or "htm" (ASCII case ignored).
  bool declaresHTML() const;
  /// The icon file of the bundle at `bundlePath`: CFBundleIconFile in Contents/Resources,
  /// with ".icns" added when the name has no extension; nothing when no icon is declared.
  std::optional<std::string> iconFilePath(std::string_view bundlePath) const;
};

}  // namespace adapter
