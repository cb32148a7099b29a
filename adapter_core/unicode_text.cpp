// Unicode text rules on UTF-8 strings, implemented with utf8proc's tables.
#include "adapter_core/unicode_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace adapter::UnicodeText {

namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Decodes the code point at the start of `text`; returns its length in bytes, or a
/// negative value when the bytes there are not well-formed UTF-8.
utf8proc_ssize_t decodeFirst(std::string_view text, utf8proc_int32_t& codePoint) {
  return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                          static_cast<utf8proc_ssize_t>(text.size()), &codePoint);
}

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* bytes) const { std::free(bytes); }
};

/// utf8proc_map with `options`; nothing when `text` is not valid UTF-8.
std::optional<std::string> map(std::string_view text, int options) {
  utf8proc_uint8_t* raw = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &raw, static_cast<utf8proc_option_t>(options));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(raw);
  if (length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

bool isWhitespaceOrNewline(utf8proc_int32_t codePoint) {
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
      codePoint == 0x2029) {
    return true;
  }
  return utf8proc_category(codePoint) == UTF8PROC_CATEGORY_ZS;
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

bool isValidUTF8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = decodeFirst(text, codePoint);
    if (length <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
  std::size_t clusters = 0;
  std::size_t offset = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = decodeFirst(text.substr(offset), codePoint);
    if (length <= 0) break;
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, codePoint, &state)) {
      if (clusters == count) break;
      ++clusters;
    }
    previous = codePoint;
    offset += static_cast<std::size_t>(length);
  }
  return std::string(text.substr(0, offset));
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  // One pass forwards: invalid bytes count as content, one byte at a time.
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    utf8proc_ssize_t length = decodeFirst(text.substr(offset), codePoint);
    const bool content = length <= 0 || !isWhitespaceOrNewline(codePoint);
    if (length <= 0) length = 1;
    if (content) {
      begin = std::min(begin, offset);
      end = offset + static_cast<std::size_t>(length);
    }
    offset += static_cast<std::size_t>(length);
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string canonicalForm(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  return map(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE).value_or(std::string(text));
}

std::string foldedForComparison(std::string_view text) {
  if (isASCII(text)) {
    // Case folding of ASCII is lower-casing; ASCII has no decompositions and no marks.
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  return map(text, UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK)
      .value_or(std::string(text));
}

int compareIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
  // For valid UTF-8, byte order is code point order.
  return sign(foldedForComparison(a).compare(foldedForComparison(b)));
}

int compareCanonically(std::string_view a, std::string_view b) {
  if (isASCII(a) && isASCII(b)) return sign(a.compare(b));
  return sign(canonicalForm(a).compare(canonicalForm(b)));
}

}  // namespace adapter::UnicodeText
