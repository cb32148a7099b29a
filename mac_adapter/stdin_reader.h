// StdinReader: reads standard input on its own thread and frames it into line events.
#pragma once

#include <functional>

#include "adapter_core/line_splitter.h"

namespace adapter {

namespace StdinReader {

using OnEvent = std::function<void(LineSplitter::Event)>;
using OnEnd = std::function<void()>;
using OnChunkEnd = std::function<void()>;

/// Starts the thread "stdin-reader", which reads `fd` in chunks of 65,536 bytes, frames
/// them with AdapterProtocol::maxLineBytes and calls `onEvent` for each event in order,
/// then `onChunkEnd` (when given) once the chunk's events are all delivered. At end of
/// input, or after a read error (one diagnostic), it delivers the final unterminated line,
/// calls `onChunkEnd`, then `onEnd` once, and ends. Returns once the thread has started.
void start(OnEvent onEvent, OnEnd onEnd, OnChunkEnd onChunkEnd = {}, int fd = 0);

/// The read loop itself, on the calling thread.
void run(const OnEvent& onEvent, const OnEnd& onEnd, const OnChunkEnd& onChunkEnd, int fd);

}  // namespace StdinReader

}  // namespace adapter
