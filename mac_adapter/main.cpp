// The process entry of mac-adapter: exchange mode when the arguments ask for it, else adapter mode.
#include <string>
#include <vector>

#include "mac_adapter/adapter_mode.h"
#include "mac_adapter/exchange_mode.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (auto status = adapter::runExchangeMode(arguments)) return *status;
  auto workspace = adapter::makePlatformWorkspace();
  adapter::runAdapterMode(*workspace, adapter::appKitHostFactory());
}
