// Fuzz target: reading an Info.plist (XML or binary) with its nesting guard in front of the
// parsing library.
//
// The guard must answer for any bytes without reading outside them, and keep its promise:
// whatever it lets through parses to containers no deeper than the limit it was given.
#include <plist/plist.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

namespace {

/// How deep arrays and dictionaries nest in `root` (a lone dictionary is 1), walked without
/// recursion.
int depthOf(plist_t root) {
  struct Item {
    plist_t node;
    int depth;
  };
  std::vector<Item> pending{{root, 0}};
  int deepest = 0;
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    const plist_type type = plist_get_node_type(item.node);
    if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
    const int depth = item.depth + 1;
    deepest = std::max(deepest, depth);
    if (type == PLIST_ARRAY) {
      const std::uint32_t count = plist_array_get_size(item.node);
      for (std::uint32_t i = 0; i < count; ++i) {
        pending.push_back({plist_array_get_item(item.node, i), depth});
      }
      continue;
    }
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(item.node, &iterator);
    for (;;) {
      // No key asked for: the library asserts on keys that hold a NUL when it hands them out.
      plist_t value = nullptr;
      plist_dict_next_item(item.node, iterator, nullptr, &value);
      if (value == nullptr) break;
      pending.push_back({value, depth});
    }
    std::free(iterator);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The reader's own limit guards the parse here too; the shallow ones cut walks short midway
  // and make a broken promise show on small inputs.
  constexpr int readerLimit = 64;
  if (adapter::plistNestingWithin(bytes, readerLimit)) {
    const std::string owned(bytes);
    plist_t raw = nullptr;
    plist_from_memory(owned.c_str(), static_cast<std::uint32_t>(owned.size()), &raw);
    const std::unique_ptr<void, void (*)(plist_t)> root(raw, plist_free);
    const int depth = raw == nullptr ? 0 : depthOf(raw);
    for (const int limit : {1, 2, 3, readerLimit}) {
      if (depth > limit && adapter::plistNestingWithin(bytes, limit)) std::abort();
    }
  }
  adapter::BundleInfo::parse(bytes);
  return 0;
}
