// A compiled GSettings schema of GNOME's interface settings, for tests that read the icon theme.
#pragma once

#include <string>
#include <string_view>

namespace adapter::testing {

/// Writes GNOME's interface schema with an `icon-theme` key of GVariant type `type` and
/// default `defaultValue` (GVariant text) into `folder` and compiles it there, for
/// GSETTINGS_SCHEMA_DIR. False when glib-compile-schemas is missing or refuses it.
bool compileInterfaceSchema(const std::string& folder, std::string_view type,
                            std::string_view defaultValue);

}  // namespace adapter::testing
