// The process entry of mac-adapter: exchange mode when the arguments ask for it, else adapter mode.
#include <string>
#include <vector>

#include "mac_adapter/adapter_mode.h"
#include "mac_adapter/appkit_host.h"
#include "mac_adapter/exchange_mode.h"
#include "mac_adapter/platform.h"

int main(int argc, char** argv) {
  adapter::useSecondaryThreadStackSize();
  adapter::useShortTimeSlices();
  std::vector<std::string> arguments(argv, argv + argc);
  if (auto status = adapter::runExchangeMode(arguments)) return *status;
  auto mainLoop = adapter::makePlatformMainLoop();
  auto workspace = adapter::makePlatformWorkspace(*mainLoop);
  adapter::runAdapterMode(*mainLoop, *workspace, adapter::appKitHostFactory());
}
