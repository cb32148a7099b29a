// KeyFile: line-by-line reading of groups and keys, lists split at commas.
#include "mac_adapter/platform/linux/icons/key_file.h"

#include <charconv>

namespace adapter {
namespace {

// Reads text made of [group] headers and key=value lines into a map of groups, and answers
// look-ups from it. Parsing does not fail: lines it cannot use are skipped. Values are kept as
// text, and are turned into integers or lists only when asked for. The look-ups for values,
// integers and lists all go through group() and value(), so a missing group and a missing key look
// the same to their callers.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// A header that appears twice continues the same group, and a key that appears twice keeps its
// last value.
KeyFile KeyFile::parse(std::string_view text) {
  KeyFile file;
  Group* current = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a final newline, end is npos and substr takes all that is left, so the last line is
    // read too.
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A # starts a comment only at the beginning of a line; later in a line it is part of the
    // value.
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A malformed header ends the current group, so its lines go nowhere.
      current = line.back() == ']' && line.size() > 2
                    ? &file.groups_[std::string(line.substr(1, line.size() - 2))]
                    : nullptr;
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them.
    const std::size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    if (key.empty()) continue;
    (*current)[std::string(key)] = std::string(trimmed(line.substr(equals + 1)));
  }
  return file;
}

// The pointer leads into this object's own map, so it must not outlive the KeyFile.
const KeyFile::Group* KeyFile::group(std::string_view name) const {
  auto found = groups_.find(std::string(name));
  return found == groups_.end() ? nullptr : &found->second;
}

bool KeyFile::hasGroup(std::string_view name) const { return group(name) != nullptr; }

// The view refers to the stored string and is valid only as long as that is. A key with nothing
// after its equals sign gives an empty view, not nullopt.
std::optional<std::string_view> KeyFile::value(std::string_view groupName,
                                               std::string_view key) const {
  const Group* g = group(groupName);
  if (g == nullptr) return std::nullopt;
  auto found = g->find(std::string(key));
  if (found == g->end()) return std::nullopt;
  return std::string_view(found->second);
}

std::optional<int> KeyFile::integer(std::string_view groupName, std::string_view key) const {
  auto text = value(groupName, key);
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // from_chars does not accept a plus sign, so it is removed here. "+-5" is refused, as it would
  // otherwise be read as -5.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text must be a number that fits an int: "48px" stops early and gives nullopt.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Empty items are dropped, so "a,,b," gives a and b. A missing key gives an empty list, the same
// as an empty value.
std::vector<std::string> KeyFile::list(std::string_view groupName, std::string_view key) const {
  std::vector<std::string> items;
  auto text = value(groupName, key);
  if (!text) return items;
  std::string_view rest = *text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trimmed(rest.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

}  // namespace adapter
