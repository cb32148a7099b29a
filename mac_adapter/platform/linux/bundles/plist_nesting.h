// A guard on property-list nesting, checked before a plist reaches the library that parses it.
#pragma once

#include <string_view>

namespace adapter {

/// Whether the arrays and dictionaries of the XML or binary property list in `bytes` nest at
/// most `maxDepth` deep. The parsing library walks and frees nested containers recursively,
/// so an absurdly deep file would overflow the stack. Whatever passes parses to containers at
/// most `maxDepth` deep, or is refused by the parser before it nests deeper: in XML,
/// comments, CDATA sections and processing instructions are skipped, a closing tag that
/// closes nothing, an unclosed construct and markup that parsers could read in two ways
/// count as too deep. Never reads outside `bytes`.
bool plistNestingWithin(std::string_view bytes, int maxDepth);

}  // namespace adapter
