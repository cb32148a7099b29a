// BundlePath: what makes a name or a path an application bundle's, in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adapter::BundlePath {

/// The ending of a bundle directory's name (compared byte for byte, case included).
inline constexpr std::string_view suffix = ".app";

/// Whether `name` is a bundle directory's name: one or more bytes followed by ".app".
bool isBundleName(std::string_view name);

/// `name` without one trailing ".app"; `name` itself when it does not end so.
std::string_view withoutSuffix(std::string_view name);

/// The last component of `path`, trailing slashes ignored; "/" for the root and `path`
/// itself when it holds no slash.
std::string_view lastComponent(std::string_view path);

/// The innermost bundle whose `Contents/MacOS/` holds `executable` (an absolute path):
/// the path up to and including that `<name>.app` component; nothing when there is none.
/// Empty components (doubled slashes) are skipped.
std::optional<std::string> bundleOfExecutable(std::string_view executable);

}  // namespace adapter::BundlePath
