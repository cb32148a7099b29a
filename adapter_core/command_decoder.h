// CommandDecoder: one input line to one command or one rejection.
#pragma once

#include <string_view>
#include <variant>

#include "adapter_core/command.h"

namespace adapter {

namespace CommandDecoder {

using Result = std::variant<CommandRequest, CommandRejection>;

/// Decodes the bytes of one framed line (without its line feed). Never throws: the
/// first failing check, in the fixed order JSON, object, id, type, command name,
/// command and arguments, decides the rejection.
Result decode(std::string_view line) noexcept;

}  // namespace CommandDecoder

}  // namespace adapter
