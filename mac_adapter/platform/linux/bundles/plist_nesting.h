// A guard on property-list nesting, checked before a plist reaches the library that parses it.
#pragma once

#include <string_view>

namespace adapter {

/// Whether the arrays and dictionaries of the XML or binary property list in `bytes` nest at
/// most `maxDepth` deep. The parsing library walks and frees nested containers recursively,
/// so an absurdly deep file would overflow the stack. Errs on the side of "too deep" for
/// text it cannot make sense of; never reads outside `bytes`.
bool plistNestingWithin(std::string_view bytes, int maxDepth);

}  // namespace adapter
