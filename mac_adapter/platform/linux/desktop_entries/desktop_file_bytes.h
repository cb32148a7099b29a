// readDesktopFileBytes: a desktop file read whole, in one read where its size holds still.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace adapter {

/// The contents of the regular file at `path`; nothing when it cannot be opened or read, is
/// not a regular file (a FIFO in its place never blocks the caller) or holds more than `limit`
/// bytes. The size the file states is read at once, so a file that does not change while it
/// is read takes one read; one that grows or shrinks meanwhile is read to its end all the same.
/// `status`, when given, receives the status of the file opened, or nothing when none was.
std::optional<std::string> readDesktopFileBytes(const std::string& path, std::size_t limit,
                                                std::optional<struct stat>* status = nullptr);

}  // namespace adapter
