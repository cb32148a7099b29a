// A compiled GSettings schema of GNOME's interface settings, written and compiled in a folder.
#include "mac_adapter/platform/linux/icons/gsettings_schema_testing.h"

#include <cstdlib>

#include "mac_adapter/test_files_testing.h"

namespace adapter::testing {

bool compileInterfaceSchema(const std::string& folder, std::string_view type,
                            std::string_view defaultValue) {
  writeFile(folder + "/org.gnome.desktop.interface.gschema.xml",
            "<schemalist><schema id='org.gnome.desktop.interface' "
            "path='/org/gnome/desktop/interface/'><key name='icon-theme' type='" +
                std::string(type) + "'><default>" + std::string(defaultValue) +
                "</default></key></schema></schemalist>");
  return std::system(("glib-compile-schemas " + folder + " 2>/dev/null").c_str()) == 0;
}

}  // namespace adapter::testing
