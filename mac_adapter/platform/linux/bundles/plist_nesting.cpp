// plistNestingWithin: container depth of XML and binary property lists without recursion.
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "mac_adapter/platform/linux/bundles/binary_plist_layout.h"

namespace adapter {

namespace {

/// The end of the tag that starts at `at` (the position of its '>'), quoted attribute values
/// skipped; npos when it is not closed, or holds a '<' (where parsers could differ on where
/// it ends).
std::size_t tagEnd(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') return std::string_view::npos;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

bool isContainer(std::string_view name) { return name == "array" || name == "dict"; }

/// Counts open arrays and dictionaries the way the parser meets them: comments, CDATA sections
/// and processing instructions hold no tags, and a closing tag only counts when it closes
/// one. Anything a parser could read in two ways is refused, so the count is never below the
/// parser's.
bool xmlNestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool elementSeen = false;
  std::size_t at = 0;
  // Skips from `at` past the first `terminator` found from `from`; false when there is none.
  const auto skipPast = [&](std::size_t from, std::string_view terminator) {
    const std::size_t end = text.find(terminator, from);
    if (end == std::string_view::npos) return false;
    at = end + terminator.size();
    return true;
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      // "<!-->" and "<!--->" end a comment for some readers and not for others.
      if (rest.starts_with("<!-->") || rest.starts_with("<!--->")) return false;
      if (!skipPast(at + 4, "-->")) return false;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!skipPast(at + 9, "]]>")) return false;
      continue;
    }
    if (rest.starts_with("<?")) {
      if (rest.starts_with("<?>") || !skipPast(at + 2, "?>")) return false;
      continue;
    }
    const std::size_t end = tagEnd(text, at);
    if (end == std::string_view::npos) return false;
    const std::string_view tag = text.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.starts_with('!')) {
      // Only a document type before the first element, without an internal subset.
      if (elementSeen || !tag.starts_with("!DOCTYPE") || tag.find('[') != std::string_view::npos) {
        return false;
      }
      continue;
    }
    elementSeen = true;
    if (tag.starts_with('/')) {
      std::string_view name = tag.substr(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' ||
                               name.back() == '\r')) {
        name.remove_suffix(1);
      }
      if (!isContainer(name)) continue;
      if (depth == 0) return false;  // closes nothing: the file is not what it seems
      --depth;
      continue;
    }
    // Counted by prefix, so that any spelling a parser might accept is counted.
    const bool container = tag.starts_with("array") || tag.starts_with("dict");
    if (!container || tag.ends_with('/')) continue;  // <array/> opens nothing
    if (++depth > maxDepth) return false;
  }
  return true;
}

bool binaryNestingWithin(std::string_view bytes, int maxDepth) {
  const auto layout = BinaryPlistLayout::read(bytes);
  // Too short or malformed: the parser refuses it without nesting anything.
  if (!layout) return true;
  const std::uint64_t objectCount = layout->objectCount;
  const std::uint64_t top = layout->topObject;

  // The references of one object, or nothing for a scalar or an unreadable object.
  auto references = [&](std::uint64_t index, std::vector<std::uint64_t>& out) {
    out.clear();
    const auto object = layout->object(bytes, index);
    if (!object || object->type < 0xA || object->type > 0xD) return;
    std::uint64_t count = object->count;
    if (object->type == 0xD) count *= 2;  // keys, then values
    if (count > bytes.size()) return;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto ref = BinaryPlistLayout::readUnsigned(
          bytes, object->contentsAt + i * layout->referenceSize, layout->referenceSize);
      if (!ref) return;
      if (*ref < objectCount) out.push_back(*ref);
    }
  };

  // Depth-first from the top object with an explicit stack. An object reached again on the
  // current path (a cycle) counts as too deep; one already finished is not walked again.
  enum class State : std::uint8_t { unseen, onPath, done };
  std::vector<State> state(objectCount, State::unseen);
  std::vector<int> height(objectCount, 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
  };
  std::vector<Frame> path;
  path.push_back({top, {}});
  references(top, path.back().children);
  state[top] = State::onPath;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next < frame.children.size()) {
      const std::uint64_t child = frame.children[frame.next++];
      if (state[child] == State::onPath) return false;
      if (state[child] == State::done) {
        height[frame.object] = std::max(height[frame.object], height[child] + 1);
        continue;
      }
      if (static_cast<int>(path.size()) >= maxDepth) return false;
      state[child] = State::onPath;
      path.push_back({child, {}});
      references(child, path.back().children);
      continue;
    }
    const std::uint64_t object = frame.object;
    if (!frame.children.empty()) height[object] = std::max(height[object], 1);
    state[object] = State::done;
    path.pop_back();
    if (!path.empty()) {
      Frame& parent = path.back();
      height[parent.object] = std::max(height[parent.object], height[object] + 1);
    }
    if (height[object] > maxDepth) return false;
  }
  return true;
}

}  // namespace

bool plistNestingWithin(std::string_view bytes, int maxDepth) {
  if (bytes.rfind("bplist", 0) == 0) return binaryNestingWithin(bytes, maxDepth);
  return xmlNestingWithin(bytes, maxDepth);
}

}  // namespace adapter
