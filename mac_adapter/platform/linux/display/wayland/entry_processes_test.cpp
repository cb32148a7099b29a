// Tests of EntryProcesses: which compositor a process's environment names.
#include "mac_adapter/platform/linux/display/wayland/entry_processes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace adapter {
namespace {

using namespace std::string_literals;

TEST(EntryProcesses, TheCompositorSocketAnEnvironmentNames) {
  struct Case {
    std::string environment;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {"HOME=/h\0WAYLAND_DISPLAY=wayland-1\0XDG_RUNTIME_DIR=/run/user/7\0"s,
       "/run/user/7/wayland-1"},
      // Either order, without a final NUL.
      {"XDG_RUNTIME_DIR=/run/user/7\0WAYLAND_DISPLAY=wayland-0"s, "/run/user/7/wayland-0"},
      {"WAYLAND_DISPLAY=/tmp/elsewhere/socket\0"s, "/tmp/elsewhere/socket"},
      // A relative name without a runtime directory, or no name at all, names none.
      {"WAYLAND_DISPLAY=wayland-1\0"s, std::nullopt},
      {"WAYLAND_DISPLAY=\0XDG_RUNTIME_DIR=/run/user/7\0"s, std::nullopt},
      {"XDG_RUNTIME_DIR=/run/user/7\0"s, std::nullopt},
      {""s, std::nullopt},
      // A name that only ends like the variable is another variable.
      {"MY_WAYLAND_DISPLAY=wayland-9\0XDG_RUNTIME_DIR=/r\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    EXPECT_EQ(EntryProcesses::compositorSocketOf(c.environment), c.socket);
  }
}

}  // namespace
}  // namespace adapter
