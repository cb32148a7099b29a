// StdinReader: the reader thread and its read loop.
#include "mac_adapter/stdin_reader.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "adapter_core/adapter_protocol.h"
#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform.h"

namespace adapter::StdinReader {

namespace {
// Reads a descriptor in chunks on a detached thread, feeds them to a line splitter and passes its
// events to the callbacks, all on that thread. When input ends or fails, the splitter's remaining
// events come first, then a last onChunkEnd, then onEnd once.
constexpr std::size_t chunkBytes = 65536;
}

void run(const OnEvent& onEvent, const OnEnd& onEnd, const OnChunkEnd& onChunkEnd, int fd) {
  LineSplitter splitter(AdapterProtocol::maxLineBytes);
  // Left uninitialised: read() fills what is used, and untouched pages cost no memory.
  auto buffer = std::make_unique_for_overwrite<char[]>(chunkBytes);
  while (true) {
    ssize_t n = ::read(fd, buffer.get(), chunkBytes);
    if (n > 0) {
      splitter.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)),
                    [&](LineSplitter::Event event) { onEvent(std::move(event)); });
      if (onChunkEnd) onChunkEnd();
      continue;
    }
    if (n == 0) break;
    const int error = errno;
    // A signal interrupted the read before any data arrived, so it is simply retried.
    if (error == EINTR) continue;
    // A non-blocking descriptor has nothing to read yet; the short sleep keeps this loop from
    // spinning.
    if (error == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    logDiagnostic("stdin read failed: errno " + std::to_string(error));
    break;
  }
  for (auto& event : splitter.finish()) onEvent(std::move(event));
  if (onChunkEnd) onChunkEnd();
  onEnd();
}

void start(OnEvent onEvent, OnEnd onEnd, OnChunkEnd onChunkEnd, int fd) {
  std::thread reader([onEvent = std::move(onEvent), onEnd = std::move(onEnd),
                      onChunkEnd = std::move(onChunkEnd), fd] {
    nameCurrentThread("stdin-reader");
    run(onEvent, onEnd, onChunkEnd, fd);
  });
  // Nothing joins this thread, so whatever the callbacks refer to must live as long as it runs.
  reader.detach();
}

}  // namespace adapter::StdinReader
