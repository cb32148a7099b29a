// Reading small regular files whole: Info.plists, the machine id, /proc entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace adapter {

/// The contents of the regular file at `path`, or nothing when it cannot be opened or read,
/// is not a regular file (a FIFO or device in its place never blocks the caller) or holds
/// more than `limit` bytes.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit);

}  // namespace adapter
