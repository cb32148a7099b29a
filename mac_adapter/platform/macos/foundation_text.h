// Text between Foundation strings and the UTF-8 std::string the rest of the program uses.
#pragma once

#import <Foundation/Foundation.h>

#include <optional>
#include <string>

namespace adapter {

/// The UTF-8 bytes of `text`; nothing when it is nil or has no UTF-8 form (a lone surrogate).
/// Embedded U+0000 characters are kept.
inline std::optional<std::string> optionalText(NSString* text) {
  if (text == nil) return std::nullopt;
  NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding];
  if (bytes == nil) return std::nullopt;
  return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
}

/// The Foundation string of the UTF-8 `text`; nil when `text` is not valid UTF-8.
inline NSString* foundationString(const std::string& text) {
  return [[NSString alloc] initWithBytes:text.data()
                                  length:text.size()
                                encoding:NSUTF8StringEncoding];
}

/// The file-system path of `url`; nothing when there is no URL or no path.
inline std::optional<std::string> pathOf(NSURL* url) {
  if (url == nil) return std::nullopt;
  return optionalText(url.path);
}

}  // namespace adapter
