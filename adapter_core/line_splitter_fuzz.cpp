// Fuzz target: framing is independent of how the input is cut into chunks, and every event obeys
// the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/line_splitter.h"

namespace {

using adapter::LineSplitter;
using Events = std::vector<LineSplitter::Event>;

void check(bool condition) {
  if (!condition) std::abort();
}

/// What the framer must produce for the whole input: one event per non-empty line.
Events expectedEvents(std::string_view input, std::int64_t limit) {
  Events events;
  while (true) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (static_cast<std::int64_t>(line.size()) > limit) {
      events.push_back(LineSplitter::Event::tooLong());
    } else if (!line.empty()) {
      events.push_back(LineSplitter::Event::line(std::string(line)));
    }
    if (end == std::string_view::npos) return events;
    input.remove_prefix(end + 1);
  }
}

void append(Events& to, Events from) {
  for (auto& event : from) to.push_back(std::move(event));
}

/// Feeds `input` in chunks whose sizes cycle through `chunkSizes` (whole when empty).
Events frame(std::string_view input, std::int64_t limit,
             const std::vector<std::size_t>& chunkSizes) {
  LineSplitter splitter(limit);
  Events events;
  std::size_t next = 0;
  while (!input.empty()) {
    const std::size_t size =
        chunkSizes.empty() ? input.size() : chunkSizes[next++ % chunkSizes.size()];
    const std::string_view chunk = input.substr(0, size);
    input.remove_prefix(chunk.size());
    append(events, splitter.feed(chunk));
  }
  append(events, splitter.finish());
  // After finish the framer is as new.
  check(splitter.finish().empty());
  return events;
}

void checkInvariants(const Events& events, std::int64_t limit) {
  for (const auto& event : events) {
    if (event.kind == LineSplitter::Event::Kind::tooLong) {
      check(event.bytes.empty());
      continue;
    }
    check(!event.bytes.empty());
    check(event.bytes.find('\n') == std::string::npos);
    check(static_cast<std::int64_t>(event.bytes.size()) <= limit);
  }
}

}  // namespace

// Input: byte 0 picks a small limit, byte 1 the number of chunk sizes that follow (one
// byte each, zero allowed); the rest is the byte stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t smallLimit = data[0] % 17;
  const std::size_t sizeCount = std::min<std::size_t>(data[1] % 16, size - 2);
  std::vector<std::size_t> chunkSizes(data + 2, data + 2 + sizeCount);
  // A cycle of empty chunks alone would never make progress.
  if (!chunkSizes.empty() &&
      std::all_of(chunkSizes.begin(), chunkSizes.end(), [](std::size_t s) { return s == 0; })) {
    chunkSizes.push_back(1);
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 2 + sizeCount,
                               size - 2 - sizeCount);

  for (const std::int64_t limit : {smallLimit, std::int64_t{262144}}) {
    const Events whole = frame(input, limit, {});
    const Events chunked = frame(input, limit, chunkSizes);
    checkInvariants(whole, limit);
    check(whole == expectedEvents(input, limit));
    check(chunked == whole);
  }
  return 0;
}
