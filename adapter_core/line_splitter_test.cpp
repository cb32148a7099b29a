// Tests of LineSplitter: chunks in, events per call out, for each framing rule.
#include "adapter_core/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

using Event = LineSplitter::Event;
using Events = std::vector<Event>;

/// One call on the framer: feed a chunk, or finish; and the events that call returns.
struct Call {
  enum class Op { feed, finish };
  Op op;
  std::string chunk;
  Events events;
};

Call feed(std::string chunk, Events events = {}) {
  return {Call::Op::feed, std::move(chunk), std::move(events)};
}
Call finish(Events events = {}) { return {Call::Op::finish, {}, std::move(events)}; }
Event line(std::string bytes) { return Event::line(std::move(bytes)); }
const Event tooLong = Event::tooLong();

struct FramingCase {
  std::int64_t limit;
  std::vector<Call> calls;
};

TEST(LineSplitterTest, FramesChunksCallByCall) {
  const std::vector<FramingCase> cases = {
      {4, {feed("abc\n", {line("abc")})}},
      {4, {feed("ab"), feed("c\n", {line("abc")})}},
      {4, {feed("ab"), feed("cd\n", {line("abcd")})}},
      {4, {feed("abcd\n", {line("abcd")})}},
      {4, {feed("abcde\n", {tooLong})}},
      {4, {feed("abc"), feed("def\n", {tooLong})}},
      {4, {feed("abcdefgh\nij\n", {tooLong, line("ij")})}},
      {4, {feed("abc"), feed("de", {tooLong}), feed("fg\nxy\n", {line("xy")})}},
      {4, {feed("abcd"), feed("e", {tooLong}), feed("\n")}},
      {4, {feed("abcd"), feed("\n", {line("abcd")})}},
      {4, {feed("\n\n\n")}},
      {4, {feed("a\r\n", {line("a\r")})}},
      {4, {feed("abc\nd", {line("abc")}), finish({line("d")})}},
      {4, {feed("abc"), finish({line("abc")})}},
      {4, {feed("abcdef", {tooLong}), finish()}},
      {4, {feed(""), finish()}},
      // White space is not trimmed.
      {4, {feed("  \n", {line("  ")})}},
      // Bytes are not interpreted.
      {4, {feed(std::string("a\0\xFF", 3) + "\n", {line(std::string("a\0\xFF", 3))})}},
      // With a limit of 0 every non-empty line is too long; empty lines still yield nothing.
      {0, {feed("\na\n\nb", {tooLong, tooLong}), feed("\n"), finish()}},
      // After finish the framer behaves like a new one, whatever state it was in.
      {4, {feed("abcdef", {tooLong}), finish(), feed("ab\n", {line("ab")})}},
      {4, {feed("abc"), finish({line("abc")}), feed("d\n", {line("d")}), finish()}},
      {4, {feed("ab"), finish({line("ab")}), feed("cde\n", {line("cde")})}},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const FramingCase& c = cases[row];
    LineSplitter splitter(c.limit);
    for (std::size_t index = 0; index < c.calls.size(); ++index) {
      const Call& call = c.calls[index];
      const Events events =
          call.op == Call::Op::feed ? splitter.feed(call.chunk) : splitter.finish();
      EXPECT_EQ(events, call.events) << "row " << row << ", call " << index;
    }
  }
}

}  // namespace
}  // namespace adapter
