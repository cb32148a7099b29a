// LineSplitter: the collecting forms of feed and finish.
#include "adapter_core/line_splitter.h"

namespace adapter {

std::vector<LineSplitter::Event> LineSplitter::feed(std::string_view chunk) {
  std::vector<Event> events;
  feed(chunk, [&events](Event event) { events.push_back(std::move(event)); });
  return events;
}

std::vector<LineSplitter::Event> LineSplitter::finish() {
  std::vector<Event> events;
  auto sink = [&events](Event event) { events.push_back(std::move(event)); };
  // A line being discarded was already reported as tooLong, so its end yields nothing: with limit
  // 4, "abcdef" gives tooLong and finish then returns no events.
  if (!discarding_) emitPending(sink);
  discarding_ = false;
  pending_.clear();
  return events;
}

}  // namespace adapter
