// KeyFile: a small reader of the freedesktop key files an icon theme and its settings are kept in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace adapter {

/// The groups of a key file ("[Group]" headers, then "Key=Value" lines). Comments ('#'),
/// blank lines and lines that are neither are skipped; keys and values are trimmed of
/// surrounding blanks; localised keys ("Name[de]") are kept under their full name. A group
/// that appears twice gains the later lines; a key given twice in a group keeps its last
/// value, as desktops read it. Reading and each look-up take time linear in the text.
class KeyFile {
 public:
  /// The key file in `text`. Lines before the first group header are ignored.
  static KeyFile parse(std::string_view text);

  /// The raw value of `key` in `group`, or nothing when either is absent; it lives as long
  /// as this KeyFile.
  std::optional<std::string_view> value(std::string_view group, std::string_view key) const;
  /// The value of `key` in `group` read as a decimal integer (optional sign, no other text);
  /// nothing when absent or not a number in the range of int.
  std::optional<int> integer(std::string_view group, std::string_view key) const;
  /// The value of `key` in `group` split at commas, each item trimmed, empty items dropped.
  std::vector<std::string> list(std::string_view group, std::string_view key) const;
  /// Whether the file has `group`.
  bool hasGroup(std::string_view group) const;

 private:
  using Group = std::unordered_map<std::string, std::string>;
  const Group* group(std::string_view name) const;
  std::unordered_map<std::string, Group> groups_;
};

}  // namespace adapter
