// The template bodies of LineSplitter, kept inline so the reader loop can frame without allocating events.
#pragma once

#include <cstring>

namespace adapter {

template <typename Sink>
void LineSplitter::feed(std::string_view chunk, Sink&& sink) {
  while (!chunk.empty()) {
    const void* found = std::memchr(chunk.data(), '\n', chunk.size());
    if (found == nullptr) {
      append(chunk, sink);
      return;
    }
    const auto headSize = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
    const std::string_view head = chunk.substr(0, headSize);
    chunk.remove_prefix(headSize + 1);
    // This line feed ends a line that append already reported as tooLong, so its tail is dropped
    // and framing resumes after it.
    if (discarding_) {
      discarding_ = false;
    } else if (static_cast<std::int64_t>(pending_.size() + head.size()) > maxLineBytes_) {
      pending_.clear();
      sink(Event::tooLong());
    } else {
      pending_.append(head);
      emitPending(sink);
    }
  }
}

template <typename Sink>
void LineSplitter::append(std::string_view bytes, Sink& sink) {
  if (discarding_) return;
  if (static_cast<std::int64_t>(pending_.size() + bytes.size()) > maxLineBytes_) {
    pending_.clear();
    // Makes append ignore later chunks of the same line, so it is reported once: with limit 4,
    // "abc" then "de" crosses at 5 bytes.
    discarding_ = true;
    sink(Event::tooLong());
    return;
  }
  pending_.append(bytes);
}

template <typename Sink>
void LineSplitter::emitPending(Sink& sink) {
  if (!pending_.empty()) {
    sink(Event::line(std::move(pending_)));
  }
  // A moved-from string has an unspecified value, so it is cleared before the next line is
  // collected.
  pending_.clear();
}

}  // namespace adapter
