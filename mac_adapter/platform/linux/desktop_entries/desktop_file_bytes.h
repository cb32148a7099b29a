// readDesktopFileBytes: a desktop file read whole, in one read where its size holds still.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace adapter {

/// The contents of the regular file at `path`; nothing when it cannot be opened or read, is
/// not a regular file, lies in /proc or /sys, or holds more than `limit` bytes. The file (links
/// followed) is looked at before it is opened, and only a regular file elsewhere is: a device
/// node, a FIFO or a file of another process is never opened. The size the file states is
/// read at once, so a file that does not change while it is read takes one read; one that
/// grows or shrinks meanwhile is read to its end all the same. `status`, when given, receives
/// the status of the file opened, or nothing when none was.
std::optional<std::string> readDesktopFileBytes(const std::string& path, std::size_t limit,
                                                std::optional<struct stat>* status = nullptr);

class ForeignPaths;

/// readDesktopFileBytes of a file the adapter reaches through a link, on a look-up thread of
/// `paths` under its deadline, `lateFor` being the path a late reading makes late
/// (linkTargetOf); nothing (and `*late` set) when it is late.
std::optional<std::string> readForeignDesktopFileBytes(ForeignPaths& paths, const std::string& path,
                                                       const std::string& lateFor,
                                                       std::size_t limit,
                                                       std::optional<struct stat>* status,
                                                       bool* late);

}  // namespace adapter
