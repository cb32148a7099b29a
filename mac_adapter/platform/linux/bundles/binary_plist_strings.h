// The strings of a binary property list that hold a NUL, which the parsing library cuts short.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace adapter {

/// The ASCII strings (keys among them) of the binary property list `bytes` that hold a NUL,
/// each as far as its first NUL: the parsing library gives such a string cut there, so a
/// value equal to one of these may stand for a longer one. Nothing for XML lists (the library
/// refuses a NUL in them) and for what is not a binary list; never reads outside `bytes`.
std::set<std::string> binaryPlistStringsCutAtNul(std::string_view bytes);

}  // namespace adapter
