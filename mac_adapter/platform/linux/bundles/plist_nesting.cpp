// plistNestingWithin: container depth of XML and binary property lists without recursion.
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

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

/// A big-endian unsigned integer of `size` bytes at `at`, or nothing when it does not fit.
bool readUnsigned(std::string_view bytes, std::uint64_t at, unsigned size, std::uint64_t& value) {
  if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return false;
  value = 0;
  for (unsigned i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return true;
}

bool binaryNestingWithin(std::string_view bytes, int maxDepth) {
  constexpr std::size_t trailerSize = 32;
  if (bytes.size() < 8 + trailerSize) return true;  // too short to hold anything nested
  const std::uint64_t trailer = bytes.size() - trailerSize;
  const unsigned offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  const unsigned refSize = static_cast<unsigned char>(bytes[trailer + 7]);
  std::uint64_t objectCount = 0, top = 0, tableOffset = 0;
  if (!readUnsigned(bytes, trailer + 8, 8, objectCount) ||
      !readUnsigned(bytes, trailer + 16, 8, top) ||
      !readUnsigned(bytes, trailer + 24, 8, tableOffset) || refSize == 0 || refSize > 8 ||
      offsetSize == 0 || offsetSize > 8 || objectCount > bytes.size() || top >= objectCount) {
    return true;  // malformed: the parser refuses it without nesting anything
  }

  // The references of one object, or nothing for a scalar or an unreadable object.
  auto references = [&](std::uint64_t object, std::vector<std::uint64_t>& out) {
    out.clear();
    std::uint64_t offset = 0;
    if (!readUnsigned(bytes, tableOffset + object * offsetSize, offsetSize, offset) ||
        offset >= bytes.size()) {
      return;
    }
    const auto marker = static_cast<unsigned char>(bytes[offset]);
    const unsigned type = marker >> 4;
    if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return;
    std::uint64_t count = marker & 0xF;
    std::uint64_t at = offset + 1;
    if (count == 0xF) {  // the count follows as an integer object
      if (at >= bytes.size()) return;
      const auto intMarker = static_cast<unsigned char>(bytes[at]);
      const unsigned size = 1u << (intMarker & 0x3);
      if ((intMarker >> 4) != 0x1 || !readUnsigned(bytes, at + 1, size, count)) return;
      at += 1 + size;
    }
    if (type == 0xD) count *= 2;  // keys, then values
    if (count > bytes.size()) return;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t ref = 0;
      if (!readUnsigned(bytes, at + i * refSize, refSize, ref)) return;
      if (ref < objectCount) out.push_back(ref);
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
