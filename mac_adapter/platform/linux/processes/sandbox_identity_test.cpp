// Tests of sandbox identity: Flatpak's info file and the cgroup scopes of Flatpak and Snap.
#include "mac_adapter/platform/linux/processes/sandbox_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace adapter {
namespace {

// Checks both parsers on literal texts, then the whole lookup on the test's own process. The
// parser cases cover ids that are found as well as near misses that must give nothing.
TEST(SandboxIdentityTest, FlatpakInfoNamesTheApplication) {
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=org.example.App\nruntime=x\n"),
            "org.example.App");
  // A name key in another group is passed over, and the spaces around '=' and the carriage return
  // are trimmed from key and value.
  EXPECT_EQ(
      flatpakIdFromInfo("[Instance]\nname=wrong\n[Application]\nruntime=r\nname = org.a.B\r\n"),
      "org.a.B");
  EXPECT_EQ(flatpakIdFromInfo("[Instance]\nname=wrong\n"), std::nullopt);
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=\n"), std::nullopt);
  EXPECT_EQ(flatpakIdFromInfo(""), std::nullopt);
}

TEST(SandboxIdentityTest, CgroupScopesOfFlatpakAndSnap) {
  struct Case {
    const char* cgroup;
    std::optional<std::string> id;
  };
  // In the three-line case the first path is just "/", which leaves an empty unit, so the id comes
  // from the second line.
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-flatpak-org.example.App-12345.scope\n",
       "org.example.App"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "snap.firefox.firefox-0b1c2d3e-aaaa-bbbb-cccc-0123456789ab.scope\n",
       "firefox"},
      {"12:pids:/\n1:name=systemd:/user.slice/snap.hello.hello.service\n0::/\n", "hello"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
      {"0::/user.slice/app.slice/app-gnome-org.example.Viewer-4242.scope\n", std::nullopt},
      {"0::/app-flatpak-.scope\n", std::nullopt},
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sandboxIdFromCgroup(c.cgroup), c.id) << c.cgroup;
}

TEST(SandboxIdentityTest, AnUnsandboxedProcessHasNone) {
  // Holds only when the test binary itself runs outside Flatpak and Snap.
  EXPECT_EQ(sandboxApplicationId(static_cast<std::int32_t>(getpid())), std::nullopt);
}

}  // namespace
}  // namespace adapter
