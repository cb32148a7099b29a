// Exchange mode run from the command line.
#include "mac_adapter/exchange_mode.h"

#include <cstdio>

namespace adapter {

std::optional<int> runExchangeMode(const std::vector<std::string>& arguments) {
  auto request = Exchange::request(arguments);
  if (!request) return std::nullopt;
  if (auto* usage = std::get_if<Exchange::UsageError>(&*request)) {
    std::fprintf(stderr, "%s\n", usage->message.c_str());
    return Exchange::usageExitStatus;
  }
  const auto answer = Exchange::perform(std::get<Exchange::Request>(*request), renameSwap);
  std::printf("%s\n", answer.line().c_str());
  return 0;
}

}  // namespace adapter
