// binaryPlistStringsCutAtNul: a pass over the object table of a binary property list.
#include "mac_adapter/platform/linux/bundles/binary_plist_strings.h"

#include "mac_adapter/platform/linux/bundles/binary_plist_layout.h"

namespace adapter {

std::set<std::string> binaryPlistStringsCutAtNul(std::string_view bytes) {
  std::set<std::string> cut;
  const auto layout = BinaryPlistLayout::read(bytes);
  if (!layout) return cut;
  for (std::uint64_t index = 0; index < layout->objectCount; ++index) {
    const auto object = layout->object(bytes, index);
    // ASCII strings; the library keeps the others whole.
    if (!object || object->type != 0x5) continue;
    if (object->contentsAt > bytes.size() || object->count > bytes.size() - object->contentsAt) {
      continue;
    }
    const std::string_view text = bytes.substr(object->contentsAt, object->count);
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
      cut.emplace(text.substr(0, nul));
    }
  }
  return cut;
}

}  // namespace adapter
