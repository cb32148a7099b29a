// Exchange mode run from the command line.
#include "mac_adapter/exchange_mode.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform.h"

namespace adapter {

std::optional<int> runExchangeMode(const std::vector<std::string>& arguments) {
  auto request = Exchange::request(arguments);
  if (!request) return std::nullopt;
  if (auto* usage = std::get_if<Exchange::UsageError>(&*request)) {
    std::fprintf(stderr, "%s\n", usage->message.c_str());
    return Exchange::usageExitStatus;
  }
  const auto answer =
      Exchange::perform(std::get<Exchange::Request>(*request), renameSwap, namesSameFile);
  // The swap is done: a parent that went away must learn nothing false from the status,
  // so a closed pipe is reported like any other failed write instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string line = answer.line() + "\n";
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    const int error = errno;
    logDiagnostic("the exchange answer \"" + answer.line() +
                  "\" could not be written to standard output: " + std::strerror(error));
    return exchangeAnswerLostStatus;
  }
  return 0;
}

}  // namespace adapter
