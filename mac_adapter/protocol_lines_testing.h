// Protocol lines for conversation tests: commands as a parent writes them, answers as expected,
// and the adapter's own diagnostic lines among what else its standard error holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adapter::testing {

/// The command line {"type":"command","id":…,"command":…} with `extra` (",key":value pairs)
/// added before the closing brace; no line feed.
std::string command(const std::string& id, const std::string& name, const std::string& extra = "");

/// command() with its line feed, as a parent sends it.
std::string commandLine(const std::string& id, const std::string& name,
                        const std::string& extra = "");

/// The exact answer line of a ping with `id`, without its line feed.
std::string pong(const std::string& id);

/// The exact failure answer line, without its line feed.
std::string failure(const std::string& id, const std::string& code, const std::string& message);

/// The id of an answer line; "<none>" when it has none, "<not text>" when it is no text.
std::string idOf(const std::string& line);

/// Whether `line` is exactly a ready line: the fixed fields and a version of three decimal
/// numbers.
bool isReadyLine(const std::string& line);

/// The adapter's own diagnostic lines in `err` (its standard error), each with its line feed:
/// the lines that start with its "[mac-adapter] " prefix. Lines the system's libraries write
/// there (AppKit does without a window-server session) are left out, so a test can still
/// compare the adapter's own lines exactly.
std::string adapterDiagnostics(const std::string& err);

/// The bytes of standard Base64 `text` (an appIcon answer's pngBase64); nothing when it is not
/// padded Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace adapter::testing
