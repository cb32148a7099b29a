// StdinReader: the reader thread and its read loop.
#include "mac_adapter/stdin_reader.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/adapter_protocol.h"
#include "mac_adapter/diagnostic.h"

namespace adapter::StdinReader {

namespace {
constexpr std::size_t chunkBytes = 65536;
}

void run(const OnEvent& onEvent, const OnEnd& onEnd, int fd) {
  LineSplitter splitter(AdapterProtocol::maxLineBytes);
  std::vector<char> buffer(chunkBytes, 0);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                    [&](LineSplitter::Event event) { onEvent(std::move(event)); });
      continue;
    }
    if (n == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    logDiagnostic("stdin read failed: errno " + std::to_string(error));
    break;
  }
  for (auto& event : splitter.finish()) onEvent(std::move(event));
  onEnd();
}

void start(OnEvent onEvent, OnEnd onEnd, int fd) {
  std::thread reader([onEvent = std::move(onEvent), onEnd = std::move(onEnd), fd] {
    ::pthread_setname_np(::pthread_self(), "stdin-reader");
    run(onEvent, onEnd, fd);
  });
  reader.detach();
}

}  // namespace adapter::StdinReader
