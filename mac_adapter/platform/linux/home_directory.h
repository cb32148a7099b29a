// The user's home directory as Linux programs find it.
#pragma once

#include <string>

namespace adapter {

/// `$HOME` when it is set and not empty, else the password database's entry for this user,
/// else "/".
std::string userHomeDirectory();

}  // namespace adapter
